// Opus in RTP (RFC 7587): one Opus packet a datagram, its timestamps at
// 48 kHz whatever the audio's own rate, a packet of 2.5 to 120 ms (10, 20,
// 40 or 60 ms in calls). quarnel gives an Ogg Opus file one pattern word a
// packet; so rtp does for an Opus stream, one word a sequence number,
// and a pattern read from a call applies to a file of the same packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "rtp/stream_frames.h"

namespace quarnel::rtp {

inline constexpr std::uint32_t OPUS_CLOCK_RATE = 48000;

// The packet's duration in 48 kHz samples from its TOC (RFC 6716, 3.1),
// or 0 where the packet breaks the rules of RFC 6716, 3.4: a decoder
// takes it for lost. `captured` bytes of a payload of `length`: a payload
// cut short by the capture is read as far as it goes, and taken as whole.
[[nodiscard]] unsigned opus_payload_samples(const unsigned char* payload, std::size_t captured,
                                            std::size_t length) noexcept;

// The packet times a stream's packets had. Every Opus packet lasts a
// whole number of 2.5 ms steps, at most 48 of them (120 ms): bit N-1 is a
// packet of N steps (the top bit any other duration).
struct OpusPacketTimes {
  std::uint64_t seen = 0;
  void add(unsigned samples) noexcept;
  // "20,60" (ms), the times calls use (10, 20, 40, 60) by name and every
  // other as "other"; "" for none.
  [[nodiscard]] std::string text() const;
  // Every time as a JSON array of milliseconds: "[2.5, 20, 60]".
  [[nodiscard]] std::string json() const;
};

// Calls `put(kind, count)` for one word a packet in sequence order: a
// received packet's received, a lost, late or unreadable one's erased.
// Packets of another payload type take no word.
void walk_packets(const RtpStream& stream,
                  const std::function<void(FrameKind kind, std::uint64_t count)>& put);

}  // namespace quarnel::rtp

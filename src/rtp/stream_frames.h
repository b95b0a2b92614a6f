// From a stream's packets to its frames, slot by slot. A packet with
// (extended, checked) timestamp T carries its frames from slot
// T / SAMPLES_PER_FRAME on, the first packet's slot 0; a lost packet
// erases as many slots as the packet before it carried. Lost packets sit
// by the marker bit of the packet received after them (RFC 3551, 4.1):
// set, it begins a talk spurt, and they end the spurt before, right after
// the packet before them; clear (or a sender that never sets it), they
// belong to its spurt, right before it. Slots no lost packet takes are
// silence (discontinuous transmission) and received. A late
// or unreadable packet's frames are erased, and so is a frame its sender
// marked damaged.
#pragma once

#include <cstdint>
#include <functional>

#include "rtp/rtp_stream.h"

namespace quarnel::rtp {

// Silence is received: a slot no packet covered while none was missing.
enum class FrameKind : std::uint8_t { received, erased, silence };

// How many frames a packet carries when its payload does not say: the
// stream's most common timestamp step over `samples_per_frame`, at least 1.
[[nodiscard]] std::uint32_t frames_from_timestamps(const RtpStream& stream,
                                                   std::uint64_t samples_per_frame);

// Calls `put(kind, count)` for runs of frames in order, none empty.
// `frames_per_packet` stands for packets whose payload does not say;
// `samples_per_frame` is at least 1.
void walk_frames(const RtpStream& stream, std::uint64_t samples_per_frame,
                 std::uint32_t frames_per_packet,
                 const std::function<void(FrameKind kind, std::uint64_t count)>& put);

}  // namespace quarnel::rtp

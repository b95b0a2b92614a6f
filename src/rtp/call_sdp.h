// The settings a call's own signalling gives its RTP streams: the SDP
// bodies (RFC 4566) of SIP messages (RFC 3261) sent over UDP, or an SDP
// given by hand. Each m=audio section says where its author receives
// media (its connection address and port) and, for each payload type, the
// codec and clock (a=rtpmap), the AMR layout (a=fmtp octet-align) and the
// packet time (a=ptime). SIP over TCP or TLS is not read.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtp/udp_datagram.h"

namespace quarnel::rtp {

struct SdpFormat {
  std::uint8_t payload_type = 0;
  std::string encoding;  // as the rtpmap names it: "AMR-WB", "telephone-event"
  std::uint32_t clock_rate = 0;
  bool octet_aligned = false;  // a=fmtp: octet-align=1
  std::uint32_t ptime_ms = 0;  // its section's a=ptime; 0: not given

  // AMR or AMR-WB, by the name (case does not matter in SDP names).
  [[nodiscard]] bool is_amr() const noexcept;
  [[nodiscard]] bool is_amr_wb() const noexcept;
  [[nodiscard]] bool is_opus() const noexcept;  // RFC 7587's opus/48000/2
  // Telephone events (RFC 4733) or comfort noise (RFC 3389): no audio.
  [[nodiscard]] bool is_audio() const noexcept;
  // "AMR-WB/16000", with " octet-align" for an aligned AMR layout and
  // " ptime 20" where the section gave one.
  [[nodiscard]] std::string describe() const;
};

struct SdpMedia {
  Endpoint receiver;               // the connection address and the m= line's port
  std::vector<SdpFormat> formats;  // in the m= line's order
  std::uint32_t ptime_ms = 0;      // 0: not given

  [[nodiscard]] const SdpFormat* format(std::uint8_t payload_type) const noexcept;
  // The first format of the m= line that is audio, or null.
  [[nodiscard]] const SdpFormat* first_audio() const noexcept;
};

// The m=audio sections of an SDP body; none when it holds none that can
// be placed (no connection address, a port of 0).
[[nodiscard]] std::vector<SdpMedia> parse_sdp(std::string_view body);

// The SDP body of a SIP request or response whose Content-Type is
// application/sdp; none for anything else.
[[nodiscard]] std::optional<std::string_view> sip_sdp_body(std::string_view message);

// Every SDP seen, by the address and port it announces: the latest one
// for an address and port wins (a re-INVITE), and what it said stays
// where it is for the streams that took it.
class CallSettings {
 public:
  void add(std::vector<SdpMedia> media);
  // The SDP announcing `receiver`, or null.
  [[nodiscard]] const SdpMedia* find(const Endpoint& receiver) const;
  // Sections past MAX_MEDIA, not kept: a capture of endless SIP costs no
  // more than that.
  [[nodiscard]] std::uint64_t dropped() const noexcept { return dropped_; }
  static constexpr std::size_t MAX_MEDIA = 4096;

 private:
  std::uint64_t dropped_ = 0;
  std::deque<SdpMedia> media_;
  std::map<std::pair<std::array<unsigned char, 16>, std::uint32_t>, const SdpMedia*> by_receiver_;
};

}  // namespace quarnel::rtp

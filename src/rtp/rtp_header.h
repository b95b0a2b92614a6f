// The fixed RTP header (RFC 3550, section 5.1) of a UDP payload, with its
// CSRC list, header extension and padding, and the RTCP packets that share
// the ports and must not be taken for RTP.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel::rtp {

struct RtpHeader {
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0;
  std::uint8_t payload_type = 0;
  bool marker = false;  // M: the first packet of a talk spurt (RFC 3551, 4.1)
  const unsigned char* payload = nullptr;
  std::size_t payload_size = 0;  // as far as captured, without padding
  bool whole = true;             // the capture kept the whole payload
};

enum class RtpParse {
  rtp,
  rtcp,       // payload types 72 to 76 in the second byte: sender and receiver reports...
  not_rtp,    // not version 2, or lengths that do not add up
  cut_short,  // the capture ends inside the header
};

// `captured` bytes at `data` of a payload of `length` bytes.
[[nodiscard]] RtpParse parse_rtp(const unsigned char* data, std::size_t captured,
                                 std::size_t length, RtpHeader& header) noexcept;

}  // namespace quarnel::rtp

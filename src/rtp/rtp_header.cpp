/*
 * Decodes the RTP header at the start of one UDP payload, without copying it. Tests against the
 * wire length tell what is not RTP, and tests against the captured length what cannot be read.
 * `header` is meaningful only when the result is RtpParse::rtp, and its payload pointer lasts no
 * longer than the caller's bytes.
 */
#include "rtp/rtp_header.h"

namespace quarnel::rtp {

namespace {

constexpr std::size_t FIXED_HEADER = 12;

std::uint32_t u32_at(const unsigned char* data) noexcept {
  return (std::uint32_t{data[0]} << 24U) | (std::uint32_t{data[1]} << 16U) |
         (std::uint32_t{data[2]} << 8U) | data[3];
}

}  // namespace

RtpParse parse_rtp(const unsigned char* data, std::size_t captured, std::size_t length,
                   RtpHeader& header) noexcept {
  if (length < FIXED_HEADER) {
    return RtpParse::not_rtp;
  }
  if (captured < 2) {
    return RtpParse::cut_short;
  }
  if ((data[0] >> 6U) != 2) {
    return RtpParse::not_rtp;
  }
  const unsigned type = data[1] & 0x7FU;
  // RTCP packet types 200 to 204 lose their top bit to the mask: 200 becomes 72.
  if (type >= 72 && type <= 76) {
    return RtpParse::rtcp;
  }
  if (captured < FIXED_HEADER) {
    return RtpParse::cut_short;
  }
  std::size_t size = FIXED_HEADER + std::size_t{data[0] & 0x0FU} * 4;  // the CSRCs
  if ((data[0] & 0x10U) != 0) {                                        // an extension
    if (captured < size + 4) {
      return length < size + 4 ? RtpParse::not_rtp : RtpParse::cut_short;
    }
    // The extension's length counts 32-bit words after its own 4 bytes: with no CSRCs and a length
    // of 2, size is 12 + 4 + 8 = 24.
    size += 4 + ((std::size_t{data[size + 2]} << 8U) | data[size + 3]) * 4;
  }
  if (size > length) {
    return RtpParse::not_rtp;
  }
  if (size > captured) {
    return RtpParse::cut_short;
  }
  header.whole = captured >= length;
  std::size_t end = header.whole ? length : captured;
  if ((data[0] & 0x20U) != 0 && header.whole) {  // padding, counted in its last byte
    const std::size_t padding = data[length - 1];
    if (padding == 0 || padding > length - size) {
      return RtpParse::not_rtp;
    }
    end -= padding;
  }
  header.sequence = static_cast<std::uint16_t>((data[2] << 8U) | data[3]);
  header.timestamp = u32_at(data + 4);
  header.ssrc = u32_at(data + 8);
  header.payload_type = static_cast<std::uint8_t>(type);
  header.payload = data + size;
  header.payload_size = end - size;
  return RtpParse::rtp;
}

}  // namespace quarnel::rtp

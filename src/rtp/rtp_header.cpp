#include "rtp/rtp_header.h"

#include "rtp/packet_bytes.h"

namespace quarnel::rtp {

namespace {

constexpr std::size_t FIXED_HEADER = 12;

}  // namespace

RtpParse parse_rtp(const unsigned char* data, std::size_t captured, std::size_t length,
                   RtpHeader& header) noexcept {
  if (length < FIXED_HEADER) {
    return RtpParse::not_rtp;
  }
  PacketBytes bytes{data, captured, length};
  const unsigned start = bytes.u8(0);
  const unsigned second = bytes.u8(1);
  const unsigned type = second & 0x7FU;
  if (bytes.overrun()) {
    return RtpParse::cut_short;
  }
  if ((start >> 6U) != 2) {
    return RtpParse::not_rtp;
  }
  if (type >= 72 && type <= 76) {
    return RtpParse::rtcp;
  }
  const std::uint16_t sequence = bytes.u16(2);
  const std::uint32_t timestamp = bytes.u32(4);
  const std::uint32_t ssrc = bytes.u32(8);
  if (bytes.overrun()) {
    return RtpParse::cut_short;
  }
  std::size_t size = FIXED_HEADER + std::size_t{start & 0x0FU} * 4;  // the CSRCs
  if ((start & 0x10U) != 0) {                                        // an extension
    // Its profile's two bytes, then its length in 4-byte words.
    const std::size_t words = bytes.u16(size + 2);
    if (bytes.overrun()) {
      return length < size + 4 ? RtpParse::not_rtp : RtpParse::cut_short;
    }
    size += 4 + words * 4;
  }
  if (size > length) {
    return RtpParse::not_rtp;
  }
  // The CSRCs and the extension are not read, but must have been kept.
  if (!bytes.kept(size)) {
    return RtpParse::cut_short;
  }
  header.whole = captured >= length;
  std::size_t end = header.whole ? length : captured;
  if ((start & 0x20U) != 0 && header.whole) {  // padding, counted in its last byte
    const std::size_t padding = bytes.u8(length - 1);
    if (padding == 0 || padding > length - size) {
      return RtpParse::not_rtp;
    }
    end -= padding;
  }
  header.sequence = sequence;
  header.timestamp = timestamp;
  header.ssrc = ssrc;
  header.payload_type = static_cast<std::uint8_t>(type);
  header.marker = (second & 0x80U) != 0;
  header.payload = bytes.at(size);
  header.payload_size = end - size;
  return RtpParse::rtp;
}

}  // namespace quarnel::rtp

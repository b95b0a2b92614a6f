#include "relay/rtp_numbering.h"

namespace quarnel::relay {

namespace {

constexpr std::size_t FIXED_HEADER = 12;
constexpr unsigned VERSION = 2;

std::uint32_t read_u32(const unsigned char* bytes) noexcept {
  return (std::uint32_t{bytes[0]} << 24U) | (std::uint32_t{bytes[1]} << 16U) |
         (std::uint32_t{bytes[2]} << 8U) | std::uint32_t{bytes[3]};
}

}  // namespace

RtpNumber RtpNumbering::number(const unsigned char* datagram, std::size_t size) noexcept {
  if (size < FIXED_HEADER || (datagram[0] >> 6U) != VERSION) {
    return {};
  }
  const auto sequence = static_cast<std::uint16_t>((datagram[2] << 8U) | datagram[3]);
  const std::uint32_t ssrc = read_u32(datagram + 8);
  if (!started_) {
    started_ = true;
    ssrc_ = ssrc;
  } else if (ssrc != ssrc_) {
    return {RtpVerdict::other_stream, 0};
  }
  const std::optional<std::int64_t> number = sequence_.extend(sequence);
  if (!number || *number < 0) {
    return {RtpVerdict::before_first, 0};
  }
  return {RtpVerdict::numbered, static_cast<std::uint64_t>(*number)};
}

}  // namespace quarnel::relay

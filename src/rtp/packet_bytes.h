// The bytes of one captured packet, and the only way rtp reads a header
// field from them. Every read names its offset and checks that the capture
// kept the bytes it takes: one that runs past them reads as zero and marks
// the reader overrun, and the decoder, having read the fields it needs,
// asks overrun() before it trusts any of them. So no header, whatever its
// length fields claim, makes a read leave the packet, and no bounds check
// stands apart from the read it guards.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quarnel::rtp {

class PacketBytes {
 public:
  // `captured` bytes at `data`, of `length` bytes on the wire (never fewer
  // than were captured).
  PacketBytes(const unsigned char* data, std::size_t captured, std::size_t length) noexcept
      : data_(data), captured_(captured), length_(length < captured ? captured : length) {}

  [[nodiscard]] std::size_t captured() const noexcept { return captured_; }
  [[nodiscard]] std::size_t length() const noexcept { return length_; }
  // Whether the capture kept the first `count` bytes: for a header that
  // must be whole though not every byte of it is read.
  [[nodiscard]] bool kept(std::size_t count) const noexcept { return captured_ >= count; }
  // True once any read ran past the captured bytes.
  [[nodiscard]] bool overrun() const noexcept { return overrun_; }

  // The reads are always inlined: at offsets the compiler knows, a check
  // that an earlier one implies costs nothing.
  [[nodiscard, gnu::always_inline]] std::uint8_t u8(std::size_t at) noexcept {
    return holds(at, 1) ? data_[at] : std::uint8_t{0};
  }
  // Big-endian, as every header field on the wire.
  [[nodiscard, gnu::always_inline]] std::uint16_t u16(std::size_t at) noexcept {
    std::uint16_t value = 0;
    copy(at, sizeof value, &value);
    return from_big_endian(value);
  }
  [[nodiscard, gnu::always_inline]] std::uint32_t u32(std::size_t at) noexcept {
    std::uint32_t value = 0;
    copy(at, sizeof value, &value);
    return from_big_endian(value);
  }
  // `count` bytes as they stand (addresses), or zeros.
  [[gnu::always_inline]] void copy(std::size_t at, std::size_t count, void* to) noexcept {
    if (holds(at, count)) {
      std::memcpy(to, data_ + at, count);
    } else {
      std::memset(to, 0, count);
    }
  }

  // Where offset `at` is, to hand a payload on: reads nothing.
  [[nodiscard]] const unsigned char* at(std::size_t offset) const noexcept {
    return data_ + (offset < captured_ ? offset : captured_);
  }
  // What follows the first `count` bytes; nothing captured when the
  // capture ends before them.
  [[nodiscard]] PacketBytes after(std::size_t count) const noexcept {
    const std::size_t rest = length_ > count ? length_ - count : 0;
    if (count > captured_) {
      return {data_ + captured_, 0, rest, overrun_};
    }
    return {data_ + count, captured_ - count, rest, overrun_};
  }
  // The first `count` bytes only: an IP datagram's own length, without the
  // link layer's padding after it.
  [[nodiscard]] PacketBytes first(std::size_t count) const noexcept {
    return {data_, captured_ < count ? captured_ : count, length_ < count ? length_ : count,
            overrun_};
  }

 private:
  PacketBytes(const unsigned char* data, std::size_t captured, std::size_t length,
              bool overrun) noexcept
      : data_(data), captured_(captured), length_(length), overrun_(overrun) {}

  static std::uint16_t from_big_endian(std::uint16_t value) noexcept {
    return std::endian::native == std::endian::little ? __builtin_bswap16(value) : value;
  }
  static std::uint32_t from_big_endian(std::uint32_t value) noexcept {
    return std::endian::native == std::endian::little ? __builtin_bswap32(value) : value;
  }

  // Offsets are sums of a few header fields, far from overflowing.
  [[nodiscard, gnu::always_inline]] bool holds(std::size_t at, std::size_t count) noexcept {
    if (at + count > captured_) {
      overrun_ = true;
      return false;
    }
    return true;
  }

  const unsigned char* data_;
  std::size_t captured_;
  std::size_t length_;
  bool overrun_ = false;
};

}  // namespace quarnel::rtp

// The word, the unit of both file formats: 16 bits, least-significant byte
// first, whatever the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel {

inline constexpr std::size_t WORD_BYTES = 2;

[[nodiscard]] constexpr std::uint16_t load_word(const unsigned char* bytes) noexcept {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8U));
}

constexpr void store_word(unsigned char* bytes, std::uint16_t word) noexcept {
  bytes[0] = static_cast<unsigned char>(word & 0xFFU);
  bytes[1] = static_cast<unsigned char>(word >> 8U);
}

// The same words stored the other way round, as some tools write G.192
// patterns: most-significant byte first.
[[nodiscard]] constexpr std::uint16_t load_word_msb_first(const unsigned char* bytes) noexcept {
  return static_cast<std::uint16_t>((bytes[0] << 8U) | bytes[1]);
}

constexpr void store_word_msb_first(unsigned char* bytes, std::uint16_t word) noexcept {
  bytes[0] = static_cast<unsigned char>(word >> 8U);
  bytes[1] = static_cast<unsigned char>(word & 0xFFU);
}

}  // namespace quarnel

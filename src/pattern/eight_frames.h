// Frames as bytes of 0 (good) and 1 (erased), taken eight at a time in one
// 64-bit word, first frame in the lowest byte, or sixty-four at a time as
// the bits of one word: the statistics count a block without a branch per
// frame.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quarnel {

[[nodiscard]] inline std::uint64_t load_eight_frames(const unsigned char* erased) noexcept {
  std::uint64_t eight = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&eight, erased, sizeof eight);
  } else {
    for (unsigned k = 0; k < 8; ++k) {
      eight |= std::uint64_t{erased[k]} << (8 * k);
    }
  }
  return eight;
}

// The number of erased frames among the eight: the sum of their bytes,
// gathered in the top byte of the product.
[[nodiscard]] constexpr std::uint64_t erased_of_eight(std::uint64_t eight) noexcept {
  return (eight * 0x0101010101010101ULL) >> 56U;
}

// Eight frames as the low eight bits of a word, frame k in bit k, in one
// multiply: byte k's 1 lands on bit 56 + k, and no two bytes' products
// meet in a bit, so nothing carries.
[[nodiscard]] constexpr std::uint64_t bits_of_eight(std::uint64_t eight) noexcept {
  return (eight * 0x0102040810204080ULL) >> 56U;
}

// 64 frames as the bits of one word, frame k in bit k; `erased` gains the
// number of erased frames among them. The bytes are summed as whole words
// (a byte's sum stays at most 8) and counted once.
[[nodiscard]] inline std::uint64_t load_sixty_four_frames(const unsigned char* frames,
                                                          std::uint64_t& erased) noexcept {
  std::uint64_t bits = 0;
  std::uint64_t bytes = 0;
  for (std::size_t k = 0; k < 8; ++k) {
    const std::uint64_t eight = load_eight_frames(frames + 8 * k);
    bytes += eight;
    bits |= bits_of_eight(eight) << (8 * k);
  }
  erased += erased_of_eight(bytes);
  return bits;
}

}  // namespace quarnel

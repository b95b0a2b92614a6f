// Frames as bytes of 0 (good) and 1 (erased), taken eight at a time in one
// 64-bit word, first frame in the lowest byte: the statistics count a block
// without a branch per frame.
#pragma once

#include <bit>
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

}  // namespace quarnel

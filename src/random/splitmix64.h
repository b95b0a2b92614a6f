// SplitMix64: a small, fast 64-bit generator whose output is fixed by its
// definition alone, so a seed gives the same numbers on every platform,
// compiler and standard library (unlike the standard distributions).
#pragma once

#include <cstdint>

namespace quarnel {

class SplitMix64 {
 public:
  explicit constexpr SplitMix64(std::uint64_t seed) noexcept : state_(seed) {}

  constexpr std::uint64_t next() noexcept {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
  }

  // A real in [0, 1) from the top 53 bits: every value is exact in a double.
  constexpr double next_unit() noexcept { return static_cast<double>(next() >> 11U) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

}  // namespace quarnel

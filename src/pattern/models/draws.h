// Decisions from the draws of xoshiro256+, the same on every platform.
#pragma once

#include <cmath>
#include <cstdint>

#include "numbers/fraction.h"
#include "random/xoshiro256.h"

namespace quarnel {

// A real u from the top 53 bits of a draw is below p exactly when those
// bits, as an integer, are below ceil(p * 2^53): the same decision as
// comparing doubles, without the conversion.
[[nodiscard]] inline std::uint64_t probability_threshold(double probability) noexcept {
  return static_cast<std::uint64_t>(std::ceil(probability * 0x1.0p53));
}

// The same threshold for a probability given as an exact fraction
// (numerator <= denominator): ceil(numerator / denominator * 2^53), by long
// division in integers, so it is exact on every platform. The chain
// models take all their thresholds from this (chain_steps.h).
[[nodiscard]] constexpr std::uint64_t fraction_threshold(Uint128 numerator,
                                                         Uint128 denominator) noexcept {
  std::uint64_t quotient = 0;
  Uint128 rest = numerator;
  for (int bit = 0; bit < 53; ++bit) {
    rest <<= 1U;
    quotient <<= 1U;
    if (rest >= denominator) {
      rest -= denominator;
      quotient |= 1U;
    }
  }
  return quotient + (rest != 0 ? 1U : 0U);
}

[[nodiscard]] inline bool draw_below(std::uint64_t draw, std::uint64_t threshold) noexcept {
  return (draw >> 11U) < threshold;
}

// A uniform integer below `bound` (> 0), without bias: Lemire's
// multiply-and-reject.
[[nodiscard]] inline std::uint64_t uniform_below(Xoshiro256& random, std::uint64_t bound) noexcept {
  Uint128 product = Uint128{random.next()} * bound;
  auto low = static_cast<std::uint64_t>(product);
  if (low < bound) {
    const std::uint64_t threshold = (0 - bound) % bound;
    while (low < threshold) {
      product = Uint128{random.next()} * bound;
      low = static_cast<std::uint64_t>(product);
    }
  }
  return static_cast<std::uint64_t>(product >> 64U);
}

// uniform_below for bounds that fit in 32 bits, from 32 random bits; more
// are drawn only on the rare rejection.
[[nodiscard]] inline std::uint32_t uniform_below_32(Xoshiro256& random, std::uint32_t draw,
                                                    std::uint32_t bound) noexcept {
  std::uint64_t product = std::uint64_t{draw} * bound;
  auto low = static_cast<std::uint32_t>(product);
  if (low < bound) {
    const std::uint32_t threshold = (0U - bound) % bound;
    while (low < threshold) {
      product = (random.next() >> 32U) * bound;
      low = static_cast<std::uint32_t>(product);
    }
  }
  return static_cast<std::uint32_t>(product >> 32U);
}

}  // namespace quarnel

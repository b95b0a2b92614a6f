// xoshiro256+ (Blackman and Vigna): the generator of quarnel-pattern's
// models, the variant its authors recommend for making reals from the top
// 53 bits. Fast, with a 256-bit state, and fixed by its definition alone: a
// seed gives the same numbers on every platform, compiler and standard
// library, unlike the standard distributions. The state is filled from the
// seed by SplitMix64, as its authors recommend.
#pragma once

#include <bit>
#include <cstdint>

#include "random/splitmix64.h"

namespace quarnel {

class Xoshiro256 {
 public:
  explicit constexpr Xoshiro256(std::uint64_t seed) noexcept {
    SplitMix64 seeder(seed);
    for (std::uint64_t& word : state_) {
      word = seeder.next();
    }
  }

  constexpr std::uint64_t next() noexcept {
    const std::uint64_t result = state_[0] + state_[3];
    const std::uint64_t t = state_[1] << 17U;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = std::rotl(state_[3], 45);
    return result;
  }

 private:
  std::uint64_t state_[4] = {};
};

}  // namespace quarnel

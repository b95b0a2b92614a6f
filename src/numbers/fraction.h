// Rates, probabilities, burst lengths and durations are kept as exact
// fractions, so that a bound is checked and a count rounded the same way
// on every platform, without the rounding of a double. Their products and
// sums are held in 128-bit integers.
#pragma once

#include <cstdint>
#include <string>

namespace quarnel {

// Exact products and sums of the fractions below.
__extension__ using Uint128 = unsigned __int128;
__extension__ using Int128 = __int128;

// A number as the exact fraction numerator / denominator: a decimal read
// from the command line (its denominator a power of ten), a rate or a
// probability (0 to 1), a bound.
struct Fraction {
  std::uint64_t numerator = 0;
  std::uint64_t denominator = 1;

  // The double nearest the fraction (both parts are exact in a double for
  // every value written with up to 15 digits).
  [[nodiscard]] double value() const noexcept {
    return static_cast<double>(numerator) / static_cast<double>(denominator);
  }
  // A probability's: the event always happens.
  [[nodiscard]] bool is_certain() const noexcept { return numerator >= denominator; }
  // The same as value(), said of a rate or probability.
  [[nodiscard]] double probability() const noexcept { return value(); }
};

// The roles a fraction plays, named where they are read.
using Decimal = Fraction;
using ErasureRate = Fraction;  // the share of frames erased, 0 to 1
using Probability = Fraction;  // every probability of the models is given in percent, like --rate

// round(frames * rate), halves rounded up, computed exactly.
[[nodiscard]] std::uint64_t erased_frame_count(std::uint64_t frames, ErasureRate rate) noexcept;

// numerator / denominator in decimals when it ends within 15 of them
// ("4", "2.5"), else as the fraction in lowest terms ("7/3").
[[nodiscard]] std::string format_fraction(std::uint64_t numerator, std::uint64_t denominator);

}  // namespace quarnel

// The numbers quarnel-pattern reads from its command line and the way it
// prints figures. Counts and seeds are whole numbers; rates, burst lengths
// and durations are decimals kept as exact fractions, so that a bound is
// checked and a count rounded the same way on every platform, without the
// rounding of a double.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

// Exact products and sums of the fractions below.
__extension__ using Uint128 = unsigned __int128;
__extension__ using Int128 = __int128;

// Digits only, no sign or space, up to 2^64 - 1.
[[nodiscard]] std::optional<std::uint64_t> parse_count(std::string_view text) noexcept;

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

// DIGITS[.DIGITS] (".5" and "7." too) with at most `max_decimals` decimals,
// and, when `exponent` is allowed, a power of ten after it ("1e3", "2.5E-1").
// Nothing else is accepted: no sign, no space, nothing too large to hold.
[[nodiscard]] std::optional<Decimal> parse_decimal(std::string_view text, int max_decimals,
                                                   bool exponent = false) noexcept;

inline constexpr int RATE_MAX_DECIMALS = 9;

// PERCENT from 0 to 100 with at most RATE_MAX_DECIMALS decimals, and a '%'
// after it if netem's way of writing it is used ("1%").
[[nodiscard]] std::optional<ErasureRate> parse_erasure_rate(std::string_view percent) noexcept;

// round(frames * rate), halves rounded up, computed exactly.
[[nodiscard]] std::uint64_t erased_frame_count(std::uint64_t frames, ErasureRate rate) noexcept;

// part / whole, or none when there is no whole ("no bursts": no mean burst).
[[nodiscard]] inline std::optional<double> ratio(std::uint64_t part, std::uint64_t whole) noexcept {
  if (whole == 0) {
    return std::nullopt;
  }
  return static_cast<double>(part) / static_cast<double>(whole);
}

// A figure for people and scripts: six decimals ("3.000000"), and more
// when a value that is not 0 would otherwise show fewer than three
// significant digits (1e-7 is "0.000000100", never "0.000000").
[[nodiscard]] std::string format_figure(double value);

// numerator / denominator in decimals when it ends within 15 of them
// ("4", "2.5"), else as the fraction in lowest terms ("7/3").
[[nodiscard]] std::string format_fraction(std::uint64_t numerator, std::uint64_t denominator);

}  // namespace quarnel

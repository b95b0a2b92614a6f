/*
 * Reads counts and decimals from text into exact integers and fractions, and prints figures back
 * as text. The parsers build on each other: parse_erasure_rate narrows parse_decimal, which reads
 * its exponent with parse_count. Input that is malformed or too large gives nullopt instead of a
 * rounded or wrapped value. Products that could pass 64 bits are formed in 128.
 */
#include "cli/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace quarnel {

namespace {

constexpr std::uint64_t MAX_POWER_OF_TEN = 10'000'000'000'000'000'000ULL;  // 10^19

// Leaves the value untouched and returns false when the product would not fit 64 bits.
bool times_ten(std::uint64_t& value) noexcept {
  if (value > UINT64_MAX / 10) {
    return false;
  }
  value *= 10;
  return true;
}

}  // namespace

std::optional<std::uint64_t> parse_count(std::string_view text) noexcept {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no sign for unsigned numbers, nor spaces.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Stopping before the end means trailing text, as in "5 " or "1e3"; a number above 2^64 - 1
  // comes back as an error.
  if (text.empty() || error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

std::optional<Decimal> parse_decimal(std::string_view text, int max_decimals,
                                     bool exponent) noexcept {
  // Each digit is appended to the numerator, and each one after the point also multiplies the
  // denominator by ten: "12.5" becomes 125/10. The fraction is not reduced. max_decimals must not
  // exceed 19, since the denominator grows here without an overflow test.
  Decimal result;
  int decimals = -1;  // -1: no point seen yet
  bool digits = false;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9') {
      break;
    }
    digits = true;
    if (decimals >= 0 && ++decimals > max_decimals) {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (!times_ten(result.numerator) || result.numerator > UINT64_MAX - digit) {
      return std::nullopt;
    }
    result.numerator += digit;
    if (decimals > 0) {
      result.denominator *= 10;
    }
  }
  if (!digits) {
    return std::nullopt;
  }
  // What stopped the loop must be an exponent. A second point, as in "1.2.3", ends up here too and
  // is refused.
  if (i < text.size()) {
    if (!exponent || (text[i] != 'e' && text[i] != 'E')) {
      return std::nullopt;
    }
    std::string_view power = text.substr(i + 1);
    const bool negative = power.starts_with('-');
    if (negative || power.starts_with('+')) {
      power.remove_prefix(1);
    }
    const std::optional<std::uint64_t> shift = parse_count(power);
    if (!shift || *shift > 19) {
      return std::nullopt;
    }
    // A positive power grows the numerator and a negative one the denominator, so the result stays
    // exact: "1.5e+2" is 1500/10 and "25E-1" is 25/10.
    for (std::uint64_t k = 0; k < *shift; ++k) {
      std::uint64_t& part = negative ? result.denominator : result.numerator;
      if (!times_ten(part) || result.denominator > MAX_POWER_OF_TEN) {
        return std::nullopt;
      }
    }
  }
  return result;
}

std::optional<ErasureRate> parse_erasure_rate(std::string_view percent) noexcept {
  if (percent.ends_with('%')) {
    percent.remove_suffix(1);
  }
  const std::optional<Decimal> decimal = parse_decimal(percent, RATE_MAX_DECIMALS);
  // Compares without dividing: numerator / denominator must be at most 100. The percentage then
  // becomes a share by a denominator 100 times larger, so "12.5" gives 125/1000.
  if (!decimal || decimal->numerator > 100 * decimal->denominator) {
    return std::nullopt;
  }
  return ErasureRate{decimal->numerator, 100 * decimal->denominator};
}

std::uint64_t erased_frame_count(std::uint64_t frames, ErasureRate rate) noexcept {
  // Adding half the divisor before dividing rounds halves up: 4 frames at 125/1000 give (1000 +
  // 1000) / 2000 = 1.
  const Uint128 twice = Uint128{2} * frames * rate.numerator + rate.denominator;
  return static_cast<std::uint64_t>(twice / (Uint128{2} * rate.denominator));
}

std::string format_figure(double value) {
  int decimals = 6;
  // 1e-7 has its first digit at decimal 7 and gets 2 + 7 = 9 decimals. Zero and infinities are
  // kept out because their logarithm gives no usable count.
  if (value != 0.0 && std::isfinite(value) && std::fabs(value) < 0.01) {
    // Three significant digits: the first lies at decimal -floor(log10|v|).
    decimals = 2 - static_cast<int>(std::floor(std::log10(std::fabs(value))));
    decimals = decimals < 6 ? 6 : decimals;
  }
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string format_fraction(std::uint64_t numerator, std::uint64_t denominator) {
  // The denominator must not be 0. Reducing first gives the lowest terms needed if the decimals do
  // not end.
  const std::uint64_t common = std::gcd(numerator, denominator);
  numerator /= common;
  denominator /= common;
  std::string text = std::to_string(numerator / denominator);
  std::uint64_t rest = numerator % denominator;
  if (rest == 0) {
    return text;
  }
  std::string decimals;
  // Long division, one digit a turn: 5/2 leaves rest 1, then 10 / 2 gives the digit 5 and ends.
  // 7/3 still has a rest after 15 digits and is printed as a fraction.
  for (int i = 0; i < 15 && rest != 0; ++i) {
    const Uint128 scaled = Uint128{rest} * 10;
    decimals += static_cast<char>('0' + static_cast<int>(scaled / denominator));
    rest = static_cast<std::uint64_t>(scaled % denominator);
  }
  if (rest != 0) {
    return std::to_string(numerator) + "/" + std::to_string(denominator);
  }
  return text + "." + decimals;
}

}  // namespace quarnel

#include "cli/numbers.h"

#include <charconv>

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

}  // namespace quarnel

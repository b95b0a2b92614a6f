#include "numbers/fraction.h"

#include <numeric>

namespace quarnel {

std::uint64_t erased_frame_count(std::uint64_t frames, ErasureRate rate) noexcept {
  const Uint128 twice = Uint128{2} * frames * rate.numerator + rate.denominator;
  return static_cast<std::uint64_t>(twice / (Uint128{2} * rate.denominator));
}

std::string format_fraction(std::uint64_t numerator, std::uint64_t denominator) {
  const std::uint64_t common = std::gcd(numerator, denominator);
  numerator /= common;
  denominator /= common;
  std::string text = std::to_string(numerator / denominator);
  std::uint64_t rest = numerator % denominator;
  if (rest == 0) {
    return text;
  }
  std::string decimals;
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

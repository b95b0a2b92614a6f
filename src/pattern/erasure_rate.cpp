/*
 * Turns percent text into a fraction, and a fraction with a frame count into a rounded count,
 * using integers throughout so that no binary rounding enters.
 */
#include "pattern/erasure_rate.h"

namespace quarnel {

std::optional<ErasureRate> parse_erasure_rate(std::string_view percent) noexcept {
  std::uint64_t value = 0;  // percent scaled by 10^decimals
  std::uint64_t scale = 1;
  int decimals = -1;  // -1: no point seen yet
  bool digits = false;
  for (const char c : percent) {
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    // A second point also reaches this test and is refused as a non-digit.
    if (c < '0' || c > '9' || decimals == RATE_MAX_DECIMALS) {
      return std::nullopt;
    }
    digits = true;
    if (value > 100ULL * scale * 10) {
      return std::nullopt;  // far above 100 already; stop before overflow
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (decimals >= 0) {
      ++decimals;
      scale *= 10;
    }
  }
  if (!digits || value > 100 * scale) {
    return std::nullopt;
  }
  return ErasureRate{value, 100 * scale};
}

std::uint64_t erased_frame_count(std::uint64_t frames, ErasureRate rate) noexcept {
  __extension__ using Wide = unsigned __int128;
  // Adding half the divisor before dividing rounds halves up: 4 frames at 125/1000 give (1000 +
  // 1000) / 2000 = 1.
  const Wide twice = Wide{2} * frames * rate.numerator + rate.denominator;
  return static_cast<std::uint64_t>(twice / (Wide{2} * rate.denominator));
}

}  // namespace quarnel

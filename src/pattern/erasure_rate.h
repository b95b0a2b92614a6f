// An erasure rate given in percent on the command line ("3", "12.5",
// "0.001"), kept as an exact fraction so that counts derived from it round
// the same way everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarnel {

struct ErasureRate {
  std::uint64_t numerator = 0;  // rate = numerator / denominator, 0 to 1
  std::uint64_t denominator = 1;

  [[nodiscard]] double probability() const noexcept {
    return static_cast<double>(numerator) / static_cast<double>(denominator);
  }
};

inline constexpr int RATE_MAX_DECIMALS = 9;

// Parses PERCENT: digits with at most one '.', at most RATE_MAX_DECIMALS
// decimals, from 0 to 100. Nothing else is accepted.
[[nodiscard]] std::optional<ErasureRate> parse_erasure_rate(std::string_view percent) noexcept;

// round(frames * rate), halves rounded up, computed exactly.
[[nodiscard]] std::uint64_t erased_frame_count(std::uint64_t frames, ErasureRate rate) noexcept;

}  // namespace quarnel

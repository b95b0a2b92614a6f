// The numbers quarnel-pattern and its helper programs read from their
// command lines: counts and seeds are whole numbers; rates, burst lengths
// and durations are decimals, read into the exact fractions of
// numbers/fraction.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "numbers/fraction.h"

namespace quarnel {

// Digits only, no sign or space, up to 2^64 - 1.
[[nodiscard]] std::optional<std::uint64_t> parse_count(std::string_view text) noexcept;

// DIGITS[.DIGITS] (".5" and "7." too) with at most `max_decimals` decimals,
// and, when `exponent` is allowed, a power of ten after it ("1e3", "2.5E-1").
// Nothing else is accepted: no sign, no space, nothing too large to hold.
[[nodiscard]] std::optional<Decimal> parse_decimal(std::string_view text, int max_decimals,
                                                   bool exponent = false) noexcept;

inline constexpr int RATE_MAX_DECIMALS = 9;

// PERCENT from 0 to 100 with at most RATE_MAX_DECIMALS decimals, and a '%'
// after it if netem's way of writing it is used ("1%").
[[nodiscard]] std::optional<ErasureRate> parse_erasure_rate(std::string_view percent) noexcept;

}  // namespace quarnel

// MS milliseconds on a clock of RATE ticks a second last RATE * MS / 1000
// ticks. A frame must be a whole number of them (the samples of a sound
// file, the units of RTP timestamps), so what is not whole is refused,
// never rounded.
#pragma once

#include <cstdint>
#include <optional>

#include "numbers/fraction.h"

namespace quarnel {

// The ticks of `ms` milliseconds at `rate` Hz, exactly, or none when they
// are not a whole number (0.3 ms at 8000 Hz is 2.4). Every pair of 64-bit
// parts fits: the product is kept in 128 bits.
[[nodiscard]] std::optional<Uint128> whole_ticks(Fraction ms, std::uint64_t rate) noexcept;

}  // namespace quarnel

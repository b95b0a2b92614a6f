// Bursts that independent loss would give: in `frames` frames each erased
// with probability `rate`, the expected number of bursts of exactly
// `length` frames. A burst of k frames starting at frame i needs k erased
// frames and a received one on each side that lies inside the pattern:
//   k = n          p^n
//   k < n          2 p^k (1 - p) + (n - k - 1) p^k (1 - p)^2
// and all bursts together: p + (n - 1) (1 - p) p, one for each burst start.
// A gap of g received frames lies between two erased ones:
//   (n - g - 1) p^2 (1 - p)^g     for 1 <= g <= n - 2.
#pragma once

#include <cstdint>

namespace quarnel {

[[nodiscard]] double expected_bursts_of_length(std::uint64_t frames, double rate,
                                               std::uint64_t length) noexcept;
[[nodiscard]] double expected_bursts(std::uint64_t frames, double rate) noexcept;
// The expected gaps of `shortest` to `longest` frames.
[[nodiscard]] double expected_gaps(std::uint64_t frames, double rate, std::uint64_t shortest,
                                   std::uint64_t longest) noexcept;

}  // namespace quarnel

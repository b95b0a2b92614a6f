// The share of frames a pattern erases, in percent: the figure both
// programs report. 0 when there is no frame, rather than 0/0.
#pragma once

#include <cstdint>

namespace quarnel {

[[nodiscard]] constexpr double erasure_percent(std::uint64_t erased,
                                               std::uint64_t frames) noexcept {
  if (frames == 0) {
    return 0.0;
  }
  return static_cast<double>(erased) * 100.0 / static_cast<double>(frames);
}

}  // namespace quarnel

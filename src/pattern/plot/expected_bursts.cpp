#include "pattern/plot/expected_bursts.h"

#include <cmath>

namespace quarnel {

double expected_bursts_of_length(std::uint64_t frames, double rate, std::uint64_t length) noexcept {
  if (length == 0 || length > frames) {
    return 0.0;
  }
  const double n = static_cast<double>(frames);
  const double k = static_cast<double>(length);
  const double run = std::pow(rate, k);
  if (length == frames) {
    return run;
  }
  const double q = 1.0 - rate;
  return 2.0 * run * q + (n - k - 1.0) * run * q * q;
}

double expected_bursts(std::uint64_t frames, double rate) noexcept {
  if (frames == 0) {
    return 0.0;
  }
  return rate + static_cast<double>(frames - 1) * (1.0 - rate) * rate;
}

}  // namespace quarnel

#include "measure/distance_distribution.h"

#include <cmath>
#include <cstddef>

namespace quarnel::measure {

namespace {

// Beyond any distance of finite samples (a frame of floats at 3.4e38
// against silence is about 900 dB): a bound on the memory whatever the
// input.
constexpr std::size_t MAX_STEPS = 2'000'000;

}  // namespace

void DistanceDistribution::add(double distance_db) {
  const double steps = std::round(distance_db / STEP_DB);
  const std::size_t step = steps >= static_cast<double>(MAX_STEPS - 1) ? MAX_STEPS - 1
                           : steps > 0.0 ? static_cast<std::size_t>(steps)
                                         : 0;
  if (step >= counts_.size()) {
    counts_.resize(step + 1);
  }
  ++counts_[step];
  ++count_;
}

std::optional<double> DistanceDistribution::percentile(double percent) const noexcept {
  if (count_ == 0) {
    return std::nullopt;
  }
  // The rank ceil(p n / 100), at least the first, computed in whole
  // numbers for the percentiles given in whole or half percent.
  const auto rank_times_200 = static_cast<std::uint64_t>(std::llround(percent * 2.0)) * count_;
  std::uint64_t rank = (rank_times_200 + 199) / 200;
  rank = rank == 0 ? 1 : rank;
  std::uint64_t seen = 0;
  for (std::size_t step = 0; step < counts_.size(); ++step) {
    seen += counts_[step];
    if (seen >= rank) {
      return static_cast<double>(step) * STEP_DB;
    }
  }
  return static_cast<double>(counts_.size() - 1) * STEP_DB;
}

}  // namespace quarnel::measure

// The distribution of a class's log-spectral distances, in steps of
// 0.001 dB, the precision the reports print: its median and percentiles
// are exact at that precision, and its memory grows with the largest
// distance seen (at most a few MiB), never with the number of frames.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quarnel::measure {

class DistanceDistribution {
 public:
  static constexpr double STEP_DB = 0.001;

  void add(double distance_db);

  [[nodiscard]] std::uint64_t count() const noexcept { return count_; }

  // The nearest-rank percentile: the smallest distance, to the step, that
  // at least `percent` % of the distances do not exceed; none without
  // distances. The median is the 50th.
  [[nodiscard]] std::optional<double> percentile(double percent) const noexcept;

 private:
  std::vector<std::uint64_t> counts_;  // by distance in steps
  std::uint64_t count_ = 0;
};

}  // namespace quarnel::measure

// What a plot keeps of one pattern while it streams by, in memory that does
// not grow with the pattern: its burst statistics, and a timeline of at
// most CAPACITY bins, each the erased frames and the sum of the sliding
// window's rate over a run of frames. A bin starts as one frame; when the
// bins are full, neighbours merge and every bin covers twice as many
// frames, so the timeline always spans the whole pattern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pattern/burst_stats.h"

namespace quarnel {

class PlotSeries {
 public:
  // `capacity` bins (even), a window of `window` frames (at least 1).
  PlotSeries(std::string name, std::size_t capacity, std::uint64_t window);

  void add(const unsigned char* erased, std::size_t count);
  void finish() { stats_.finish(); }

  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] const BurstStats& stats() const noexcept { return stats_; }
  [[nodiscard]] std::uint64_t frames() const noexcept { return stats_.frames(); }
  [[nodiscard]] std::uint64_t frames_per_bin() const noexcept { return std::uint64_t{1} << shift_; }
  [[nodiscard]] const std::vector<std::uint64_t>& erased_bins() const noexcept { return erased_; }
  // The window's rate (0 to 1) summed over each bin's frames, and how many
  // of them had one: the rate begins once the window is full, so that its
  // first frames do not read as a rate of 100 % or 0 %.
  [[nodiscard]] const std::vector<double>& rate_bins() const noexcept { return rate_; }
  [[nodiscard]] const std::vector<std::uint64_t>& rated_bins() const noexcept { return rated_; }

 private:
  void merge_bins();

  std::string name_;
  BurstStats stats_;
  std::vector<std::uint64_t> erased_;
  std::vector<double> rate_;
  std::vector<std::uint64_t> rated_;
  unsigned shift_ = 0;  // frames per bin: 2^shift_
  // The sliding window: its frames, where the next goes, how many it holds.
  std::vector<unsigned char> window_;
  std::size_t window_at_ = 0;
  std::uint64_t window_erased_ = 0;
  std::uint64_t window_frames_ = 0;
};

}  // namespace quarnel

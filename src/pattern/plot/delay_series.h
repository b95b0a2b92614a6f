// What a plot keeps of a delay trace (delay_trace_csv.h) while it streams
// by: a timeline of bins (binned_timeline.h) over frames of media time,
// each with the lowest and highest network delay of its packets, the
// lowest and highest playout delay in force, and its late packets.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "pattern/plot/binned_timeline.h"
#include "pattern/plot/delay_trace_csv.h"

namespace quarnel {

struct DelayBin {
  double lowest_network = NAN;  // NaN: no packet arrived
  double highest_network = NAN;
  double lowest_playout = NAN;  // NaN: no packet
  double highest_playout = NAN;
  std::uint64_t late = 0;

  void absorb(const DelayBin& other) noexcept {
    lowest_network = std::fmin(lowest_network, other.lowest_network);
    highest_network = std::fmax(highest_network, other.highest_network);
    lowest_playout = std::fmin(lowest_playout, other.lowest_playout);
    highest_playout = std::fmax(highest_playout, other.highest_playout);
    late += other.late;
  }
};

class DelaySeries {
 public:
  DelaySeries(std::string name, std::size_t capacity, double frame_ms)
      : name_(std::move(name)), timeline_(capacity), frame_ms_(frame_ms) {}

  void add(const DelayRow& row) {
    // Media time before the first packet's (a reordered first arrival)
    // is drawn at the start.
    const double at = std::max(0.0, std::floor(row.media_ms / frame_ms_));
    const auto frame = static_cast<std::uint64_t>(std::min(at, 1e15));
    DelayBin& bin = timeline_.at(frame);
    if (row.network_ms) {
      bin.lowest_network = std::fmin(bin.lowest_network, *row.network_ms);
      bin.highest_network = std::fmax(bin.highest_network, *row.network_ms);
      highest_ = std::fmax(highest_, *row.network_ms);
    }
    bin.lowest_playout = std::fmin(bin.lowest_playout, row.playout_ms);
    bin.highest_playout = std::fmax(bin.highest_playout, row.playout_ms);
    bin.late += row.late ? 1 : 0;
    late_ += row.late ? 1 : 0;
    highest_ = std::fmax(highest_, row.playout_ms);
    lowest_ = std::fmin(lowest_, std::fmin(row.playout_ms, row.network_ms.value_or(NAN)));
    frames_ = std::max(frames_, frame + 1);
  }

  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] std::uint64_t frames() const noexcept { return frames_; }
  [[nodiscard]] std::uint64_t late() const noexcept { return late_; }
  // The delays' range over the whole trace, in ms (NaN: no row).
  [[nodiscard]] double highest() const noexcept { return highest_; }
  [[nodiscard]] double lowest() const noexcept { return lowest_; }
  [[nodiscard]] const BinnedTimeline<DelayBin>& timeline() const noexcept { return timeline_; }

 private:
  std::string name_;
  BinnedTimeline<DelayBin> timeline_;
  double frame_ms_;
  std::uint64_t frames_ = 0;
  std::uint64_t late_ = 0;
  double highest_ = NAN;
  double lowest_ = NAN;
};

}  // namespace quarnel

// What a plot keeps of a measure file (measure_csv.h) while it streams by:
// a timeline of bins (binned_timeline.h), each with the highest log-spectral
// distance of its erased, recovery and clean frames, and how many of its
// frames were erased; and which frames were erased, to hold against the
// pattern the file is drawn under.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pattern/plot/binned_timeline.h"
#include "pattern/plot/measure_csv.h"

namespace quarnel {

struct MeasureBin {
  static constexpr double NONE = -1.0;
  std::array<double, 3> highest_lsd = {NONE, NONE, NONE};  // by FrameClass
  std::uint64_t erased = 0;
  void absorb(const MeasureBin& other) noexcept {
    for (std::size_t i = 0; i < highest_lsd.size(); ++i) {
      highest_lsd[i] =
          highest_lsd[i] > other.highest_lsd[i] ? highest_lsd[i] : other.highest_lsd[i];
    }
    erased += other.erased;
  }
};

class MeasureSeries {
 public:
  MeasureSeries(std::string name, std::size_t capacity)
      : name_(std::move(name)), timeline_(capacity) {}

  void add(const MeasureRow& row) {
    MeasureBin& bin = timeline_.at(row.frame);
    const auto at = static_cast<std::size_t>(row.frame_class);
    if (row.lsd_db && *row.lsd_db > bin.highest_lsd[at]) {
      bin.highest_lsd[at] = *row.lsd_db;
    }
    bin.erased += row.frame_class == FrameClass::erased ? 1 : 0;
    highest_lsd_ = row.lsd_db && *row.lsd_db > highest_lsd_ ? *row.lsd_db : highest_lsd_;
    frames_ = row.frame + 1;
    erased_.push_back(row.frame_class == FrameClass::erased);
  }

  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] std::uint64_t frames() const noexcept { return frames_; }
  [[nodiscard]] double highest_lsd() const noexcept { return highest_lsd_; }
  [[nodiscard]] const BinnedTimeline<MeasureBin>& timeline() const noexcept { return timeline_; }
  // Whether each frame was erased, in order: a bit a frame, a two-hundredth
  // of the file, to be checked against the pattern drawn.
  [[nodiscard]] const std::vector<bool>& erased_frames() const noexcept { return erased_; }

 private:
  std::string name_;
  BinnedTimeline<MeasureBin> timeline_;
  std::uint64_t frames_ = 0;
  double highest_lsd_ = 0;
  std::vector<bool> erased_;
};

}  // namespace quarnel

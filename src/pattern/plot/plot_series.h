// What a plot keeps of one pattern while it streams by, in memory that does
// not grow with the pattern (the bursts within the last window aside): its
// burst statistics, the bursts and gaps its histograms count (in frames,
// or in packets), and a timeline of the erased frames and the sliding
// window's rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pattern/burst_stats.h"
#include "pattern/plot/binned_timeline.h"

namespace quarnel {

// A run of frames on the timeline: how many are erased, and the erased
// frames in the window summed over those of its frames that have a full
// window (the rate begins once the window is full, so that the first
// frames do not read as a rate of 100 % or 0 %).
struct ErasureBin {
  std::uint64_t erased = 0;
  std::uint64_t in_window = 0;
  void absorb(const ErasureBin& other) noexcept {
    erased += other.erased;
    in_window += other.in_window;
  }
};

class PlotSeries {
 public:
  // `capacity` timeline bins (even), a window of `window` frames (at least
  // 1); bursts and gaps counted in packets of `frames_per_packet` frames,
  // a packet erased when any of its frames is.
  PlotSeries(std::string name, std::size_t capacity, std::uint64_t window,
             std::uint64_t frames_per_packet = 1);

  void add(const unsigned char* erased, std::size_t count);
  void finish();

  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] const BurstStats& stats() const noexcept { return stats_; }
  [[nodiscard]] std::uint64_t frames() const noexcept { return stats_.frames(); }
  [[nodiscard]] const BinnedTimeline<ErasureBin>& timeline() const noexcept { return timeline_; }
  [[nodiscard]] std::uint64_t window() const noexcept { return window_; }
  // The histograms' bursts and gaps: the frames' own statistics, or the
  // packets'.
  [[nodiscard]] const BurstStats& units() const noexcept {
    return frames_per_packet_ > 1 ? packets_ : stats_;
  }
  [[nodiscard]] std::uint64_t frames_per_packet() const noexcept { return frames_per_packet_; }

 private:
  void add_packets(const unsigned char* erased, std::size_t count);
  // Counts the run in the bins of its frames.
  void count_erased(const BurstStats::Run& run);
  // Whether the full windows of the frames from the run's start to `to`
  // are all of its windows and lie in one bin: then each of its frames is
  // in `window` of them there.
  [[nodiscard]] bool whole_in_one_bin(const BurstStats::Run& run, std::uint64_t to) const noexcept;
  // Counts the run in the full windows of the frames before `to`, each
  // window in the bin of its last frame.
  void count_in_windows(const BurstStats::Run& run, std::uint64_t to);
  void count_runs(bool finished);
  void add_frames(const unsigned char* erased, std::size_t count, std::uint64_t first);

  std::string name_;
  BurstStats stats_;
  BinnedTimeline<ErasureBin> timeline_;
  std::uint64_t window_;
  // Two ways to the rate. Up to RUNS_UP_TO_WINDOW frames, each burst the
  // statistics find is counted in the windows it lies in by its trapezoid,
  // so that the frames are looked at once, and the bursts in a window are
  // few. Beyond, where a window may hold more bursts than bins, frame by
  // frame with a ring of the last `window` frames.
  static constexpr std::uint64_t RUNS_UP_TO_WINDOW = 256;
  std::vector<unsigned char> ring_;  // empty: by runs
  std::size_t ring_at_ = 0;          // the oldest frame
  std::int64_t ring_erased_ = 0;
  // Runs the statistics found in the last block, and runs whose windows
  // reach past the frames seen.
  std::vector<BurstStats::Run> runs_;
  std::vector<BurstStats::Run> waiting_;
  // Packets: their statistics, and the one being gathered.
  std::uint64_t frames_per_packet_;
  BurstStats packets_;
  std::uint64_t packet_frames_ = 0;
  unsigned char packet_erased_ = 0;
};

}  // namespace quarnel

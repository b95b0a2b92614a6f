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

// Two ways to the sliding window's rate, the same figures either way.
enum class RateMethod : std::uint8_t {
  cheaper,  // whichever costs less for the pattern, judged on its first frames
  runs,     // each burst counted in the windows it lies in, by its trapezoid
  frames,   // frame by frame, with a ring of the last window's frames
};

class PlotSeries {
 public:
  // `capacity` timeline bins (even), a window of `window` frames (at least
  // 1); bursts and gaps counted in packets of `frames_per_packet` frames,
  // a packet erased when any of its frames is.
  PlotSeries(std::string name, std::size_t capacity, std::uint64_t window,
             std::uint64_t frames_per_packet = 1, RateMethod method = RateMethod::cheaper);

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
  // The method that counts the rate: `cheaper` until it is chosen.
  [[nodiscard]] RateMethod method() const noexcept { return method_; }

 private:
  // Chooses the cheaper method from the frames in sample_, then counts them.
  void choose_method();
  [[nodiscard]] bool runs_cost_more(std::uint64_t bursts, std::uint64_t frames) const noexcept;
  void take(const unsigned char* erased, std::size_t count);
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
  // By runs, the frames are looked at once (by the statistics), and each
  // burst costs a step, or more where its windows span several bins; frame
  // by frame costs the same for every frame. The frames before the choice
  // wait in sample_.
  RateMethod method_;
  static constexpr std::size_t SAMPLE_FRAMES = 65536;
  std::vector<unsigned char> sample_;
  std::vector<unsigned char> ring_;  // frame by frame: the last `window` frames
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

// What a plot keeps of one pattern while it streams by, in memory that does
// not grow with the pattern: its burst statistics, the bursts and gaps its
// histograms count (in frames, or in packets), and a timeline of the
// erased frames and the sliding window's rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pattern/burst_stats.h"
#include "pattern/plot/binned_timeline.h"

namespace quarnel {

// A run of frames on the timeline: how many are erased, and the window's
// rate (0 to 1) summed over those that had one. The rate begins once the
// window is full, so that its first frames do not read as a rate of 100 %
// or 0 %.
struct ErasureBin {
  std::uint64_t erased = 0;
  double rate = 0;
  std::uint64_t rated = 0;
  void absorb(const ErasureBin& other) noexcept {
    erased += other.erased;
    rate += other.rate;
    rated += other.rated;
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
  // The histograms' bursts and gaps: the frames' own statistics, or the
  // packets'.
  [[nodiscard]] const BurstStats& units() const noexcept {
    return frames_per_packet_ > 1 ? packets_ : stats_;
  }
  [[nodiscard]] std::uint64_t frames_per_packet() const noexcept { return frames_per_packet_; }

 private:
  void add_packets(const unsigned char* erased, std::size_t count);

  std::string name_;
  BurstStats stats_;
  BinnedTimeline<ErasureBin> timeline_;
  // The sliding window: its last frames (a frame before the pattern counts
  // as received), where the oldest is, and how many of them are erased.
  std::vector<unsigned char> window_;
  std::size_t window_at_ = 0;
  std::int64_t window_erased_ = 0;
  // Packets: their statistics, and the one being gathered.
  std::uint64_t frames_per_packet_;
  BurstStats packets_;
  std::uint64_t packet_frames_ = 0;
  unsigned char packet_erased_ = 0;
};

}  // namespace quarnel

// The burst and gap partition of RTCP XR VoIP metrics reports (RFC 3611,
// section 4.7.2), with its minimum gap G (Gmin): a burst is a longest
// stretch that begins and ends with an erased frame and holds no run of G
// or more received frames; an erased frame with at least G received frames
// on both sides is an isolated loss within a gap. The pattern counts as
// preceded and followed by G received frames. Gaps are the stretches
// outside bursts.
//
// It is fed the runs of erased frames in order, and keeps a few counters,
// from which it gives the report's figures: stats, compare, plot and the
// fits of generate --like all take them from here.
#pragma once

#include <cstdint>
#include <optional>

namespace quarnel {

inline constexpr std::uint64_t DEFAULT_GMIN = 16;

class GapBurstPartition {
 public:
  explicit GapBurstPartition(std::uint64_t gmin) noexcept : gmin_(gmin) {}

  // The erased frames [start, end), after every earlier run. Inline: it
  // is called for every burst, and is mostly a compare.
  void add_loss_run(std::uint64_t start, std::uint64_t end) noexcept {
    // G or more received frames since the last loss end its cluster; fewer
    // keep it going.
    if (!open_ || start - end_ >= gmin_) {
      close_cluster();
      open_ = true;
      start_ = start;
      losses_ = 0;
    }
    losses_ += end - start;
    end_ = end;
  }
  // After the last run: the pattern's length.
  void finish(std::uint64_t frames) noexcept;

  [[nodiscard]] std::uint64_t gmin() const noexcept { return gmin_; }
  [[nodiscard]] std::uint64_t bursts() const noexcept { return bursts_; }
  [[nodiscard]] std::uint64_t isolated_losses() const noexcept { return isolated_; }
  [[nodiscard]] std::uint64_t burst_frames() const noexcept { return burst_frames_; }
  [[nodiscard]] std::uint64_t burst_losses() const noexcept { return burst_losses_; }
  [[nodiscard]] std::uint64_t gap_frames() const noexcept { return frames_ - burst_frames_; }
  [[nodiscard]] std::uint64_t gaps() const noexcept;

  // The figures of the report, none where there is nothing to divide by:
  // the share of erased frames within bursts and within gaps, in percent,
  // and the mean burst and gap durations in frames.
  [[nodiscard]] std::optional<double> burst_density_percent() const noexcept;
  [[nodiscard]] std::optional<double> gap_density_percent() const noexcept;
  [[nodiscard]] std::optional<double> mean_burst_frames() const noexcept;
  [[nodiscard]] std::optional<double> mean_gap_frames() const noexcept;

 private:
  void close_cluster() noexcept;

  std::uint64_t gmin_;
  std::uint64_t frames_ = 0;
  std::uint64_t bursts_ = 0;
  std::uint64_t isolated_ = 0;
  std::uint64_t burst_frames_ = 0;
  std::uint64_t burst_losses_ = 0;
  bool first_burst_at_start_ = false;
  std::uint64_t last_burst_end_ = 0;
  // The cluster of losses being gathered; a burst, or an isolated loss
  // when it stays a single frame.
  bool open_ = false;
  std::uint64_t start_ = 0;
  std::uint64_t end_ = 0;
  std::uint64_t losses_ = 0;
};

}  // namespace quarnel

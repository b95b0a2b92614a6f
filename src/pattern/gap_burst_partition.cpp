#include "pattern/gap_burst_partition.h"

#include "numbers/figures.h"

namespace quarnel {

void GapBurstPartition::close_cluster() noexcept {
  if (!open_) {
    return;
  }
  open_ = false;
  if (losses_ == 1) {
    ++isolated_;
    return;
  }
  if (bursts_ == 0) {
    first_burst_at_start_ = start_ == 0;
  }
  ++bursts_;
  burst_frames_ += end_ - start_;
  burst_losses_ += losses_;
  last_burst_end_ = end_;
}

void GapBurstPartition::finish(std::uint64_t frames) noexcept {
  close_cluster();
  frames_ = frames;
}

std::uint64_t GapBurstPartition::gaps() const noexcept {
  if (bursts_ == 0) {
    return frames_ == 0 ? 0 : 1;
  }
  // Bursts leave one more stretch than their number, less one for each pattern end a burst
  // touches.
  return bursts_ + 1 - (first_burst_at_start_ ? 1 : 0) - (last_burst_end_ == frames_ ? 1 : 0);
}

std::optional<double> GapBurstPartition::burst_density_percent() const noexcept {
  return percent(burst_losses_, burst_frames_);
}

std::optional<double> GapBurstPartition::gap_density_percent() const noexcept {
  return percent(isolated_, gap_frames());
}

std::optional<double> GapBurstPartition::mean_burst_frames() const noexcept {
  return ratio(burst_frames_, bursts_);
}

std::optional<double> GapBurstPartition::mean_gap_frames() const noexcept {
  return ratio(gap_frames(), gaps());
}

}  // namespace quarnel

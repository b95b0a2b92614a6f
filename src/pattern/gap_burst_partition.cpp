#include "pattern/gap_burst_partition.h"

namespace quarnel {

namespace {

// State indices.
constexpr std::size_t GAP_RECEIVED = 0;
constexpr std::size_t BURST_RECEIVED = 1;
constexpr std::size_t BURST_ERASED = 2;
constexpr std::size_t ISOLATED = 3;

}  // namespace

void GapBurstPartition::add_loss_run(std::uint64_t start, std::uint64_t end) noexcept {
  if (open_ && start - end_ < gmin_) {
    // Fewer than G received frames since the last loss: the same burst.
    inside_[BURST_ERASED][BURST_RECEIVED] += 1;
    inside_[BURST_RECEIVED][BURST_RECEIVED] += start - end_ - 1;
    inside_[BURST_RECEIVED][BURST_ERASED] += 1;
  } else {
    close_cluster();
    open_ = true;
    start_ = start;
    losses_ = 0;
    inside_ = {};
  }
  inside_[BURST_ERASED][BURST_ERASED] += end - start - 1;
  losses_ += end - start;
  end_ = end;
}

void GapBurstPartition::close_cluster() noexcept {
  if (!open_) {
    return;
  }
  open_ = false;
  if (losses_ == 1) {
    ++isolated_;
    moves_[GAP_RECEIVED][ISOLATED] += 1;
    moves_[ISOLATED][GAP_RECEIVED] += 1;
    return;
  }
  if (bursts_ == 0) {
    first_burst_at_start_ = start_ == 0;
  }
  ++bursts_;
  burst_frames_ += end_ - start_;
  burst_losses_ += losses_;
  last_burst_end_ = end_;
  moves_[GAP_RECEIVED][BURST_ERASED] += 1;
  moves_[BURST_ERASED][GAP_RECEIVED] += 1;
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      moves_[i][j] += inside_[i][j];
    }
  }
}

void GapBurstPartition::finish(std::uint64_t frames) noexcept {
  close_cluster();
  frames_ = frames;
  // Every received gap frame moves on, and so does the one before the
  // pattern; the one after it does not.
  const std::uint64_t gap_received = frames - burst_frames_ - isolated_;
  moves_[GAP_RECEIVED][GAP_RECEIVED] = gap_received + 1 - bursts_ - isolated_;
}

std::uint64_t GapBurstPartition::gaps() const noexcept {
  if (bursts_ == 0) {
    return frames_ == 0 ? 0 : 1;
  }
  return bursts_ + 1 - (first_burst_at_start_ ? 1 : 0) - (last_burst_end_ == frames_ ? 1 : 0);
}

}  // namespace quarnel

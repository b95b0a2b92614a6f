#include "pattern/burst_stats.h"

#include <algorithm>
#include <bit>

#include "cli/numbers.h"
#include "formats/erasure_percent.h"
#include "pattern/eight_frames.h"

namespace quarnel {

void BurstStats::change_state(bool erased) {
  previous_erased_ = erased;
  if (!erased) {
    record_burst(frames_ - burst_start_);
    burst_end_ = frames_;
    return;
  }
  if (frames_ == 0) {
    first_erased_ = true;
  }
  if (bursts_ != 0) {
    const std::uint64_t gap = frames_ - burst_end_;
    shortest_gap_ = gaps_ == 0 ? gap : std::min(shortest_gap_, gap);
    ++gaps_;
    gap_total_ += gap;
  }
  ++bursts_;
  burst_start_ = frames_;
}

void BurstStats::add(const unsigned char* erased, std::size_t count) noexcept {
  // Eight frames at a time: XOR with the frames shifted by one marks the
  // frames where the state changes, and only those are visited. The sum is
  // kept in a local: a member could be aliased by the unsigned char input
  // and would go through memory on every step.
  const std::uint64_t first = frames_;
  std::uint64_t erased_here = 0;
  std::uint64_t previous = previous_erased_ ? 1 : 0;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const std::uint64_t eight = load_eight_frames(erased + i);
    erased_here += erased_of_eight(eight);
    std::uint64_t changes = eight ^ ((eight << 8U) | previous);
    previous = eight >> 56U;
    while (changes != 0) [[unlikely]] {
        const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(changes)) / 8;
        frames_ = first + at;
        change_state(erased[at] != 0);
        changes &= changes - 1;
      }
  }
  frames_ = first + i;
  erased_ += erased_here;
  for (; i < count; ++i) {
    add(erased[i] != 0);
  }
}

void BurstStats::record_burst(std::uint64_t length) {
  partition_.add_loss_run(burst_start_, burst_start_ + length);
  longest_ = std::max(longest_, length);
  if (length < SHORT_LENGTHS) {
    ++short_bursts_[length];
  } else {
    ++long_bursts_[length];
  }
}

void BurstStats::finish() {
  if (finished_) {
    return;
  }
  if (previous_erased_) {
    record_burst(frames_ - burst_start_);
  }
  partition_.finish(frames_);
  finished_ = true;
}

double BurstStats::erasure_rate_percent() const noexcept {
  return erasure_percent(erased_, frames_);
}

std::optional<double> BurstStats::mean_burst_length() const noexcept {
  return ratio(erased_, bursts_);
}

std::optional<double> BurstStats::mean_gap() const noexcept { return ratio(gap_total_, gaps_); }

std::optional<std::uint64_t> BurstStats::shortest_gap() const noexcept {
  if (gaps_ == 0) {
    return std::nullopt;
  }
  return shortest_gap_;
}

// Every erased frame but the last frame is followed by one; within a burst
// every frame but the first follows an erased frame.
std::optional<double> BurstStats::p_erased_after_erased() const noexcept {
  const std::uint64_t after_erased = erased_ - (previous_erased_ ? 1 : 0);
  return ratio(erased_ - bursts_, after_erased);
}

// Every burst but one that opens the pattern follows a received frame.
std::optional<double> BurstStats::p_erased_after_received() const noexcept {
  if (frames_ == 0) {
    return std::nullopt;
  }
  const std::uint64_t after_erased = erased_ - (previous_erased_ ? 1 : 0);
  return ratio(bursts_ - (first_erased_ ? 1 : 0), frames_ - 1 - after_erased);
}

std::optional<double> BurstStats::burst_r() const noexcept {
  const std::optional<double> p = p_erased_after_received();
  const std::optional<double> stay = p_erased_after_erased();
  if (!p || !stay || *p + (1.0 - *stay) <= 0.0) {
    return std::nullopt;
  }
  return 1.0 / (*p + (1.0 - *stay));
}

std::uint64_t BurstStats::bursts_of_length(std::uint64_t length) const {
  if (length < SHORT_LENGTHS) {
    return short_bursts_[length];
  }
  const auto found = long_bursts_.find(length);
  return found == long_bursts_.end() ? 0 : found->second;
}

}  // namespace quarnel

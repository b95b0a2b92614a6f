#include "pattern/burst_stats.h"

#include <algorithm>
#include <bit>

#include "formats/erasure_percent.h"
#include "numbers/figures.h"
#include "pattern/eight_frames.h"

namespace quarnel {

void BurstStats::start_burst(std::uint64_t frame) noexcept {
  if (frame == 0) {
    first_erased_ = true;
  }
  if (bursts_ != 0) {
    const std::uint64_t gap = frame - burst_end_;
    shortest_gap_ = gaps_ == 0 ? gap : std::min(shortest_gap_, gap);
    longest_gap_ = std::max(longest_gap_, gap);
    ++gap_bins_[std::bit_width(gap) - 1];
    ++gaps_;
    gap_total_ += gap;
  }
  ++bursts_;
  burst_start_ = frame;
}

void BurstStats::end_burst(std::uint64_t frame) {
  const std::uint64_t length = frame - burst_start_;
  partition_.add_loss_run(burst_start_, frame);
  if (runs_ != nullptr) {
    runs_->push_back({burst_start_, frame});
  }
  longest_ = std::max(longest_, length);
  if (length < SHORT_LENGTHS) [[likely]] {
    ++short_bursts_[length];
  } else {
    count_long_burst(length);
  }
  burst_end_ = frame;
}

// Out of line, so that the common burst's step saves no registers for the
// map's insertion.
void BurstStats::count_long_burst(std::uint64_t length) { ++long_bursts_[length]; }

void BurstStats::change_state(bool erased) {
  previous_erased_ = erased;
  if (erased) {
    start_burst(frames_);
  } else {
    end_burst(frames_);
  }
}

void BurstStats::add_bits(std::uint64_t bits, std::size_t count, std::uint64_t first) {
  // XOR with the frames shifted by one marks the frames where the state
  // changes, and only those are visited: the states alternate, so the
  // marks are the bursts' starts and ends in turn. A frame past `count`
  // (whose bit is 0) must not read as the end of a burst.
  const std::uint64_t previous = previous_erased_ ? 1 : 0;
  const std::uint64_t in_count = count < 64 ? (std::uint64_t{1} << count) - 1 : ~std::uint64_t{0};
  std::uint64_t changes = (bits ^ ((bits << 1U) | previous)) & in_count;
  bool erased = previous_erased_;
  while (changes != 0) {
    const std::uint64_t frame = first + static_cast<std::uint64_t>(std::countr_zero(changes));
    erased = !erased;
    if (erased) {
      start_burst(frame);
    } else {
      end_burst(frame);
    }
    changes &= changes - 1;
  }
  previous_erased_ = erased;
}

void BurstStats::add(const unsigned char* erased, std::size_t count) noexcept {
  // Sixty-four frames at a time as the bits of one word, so that a run of
  // frames costs a few instructions a word whatever its length, and the
  // loop's one hard-to-predict branch is met once a word. The sum is kept
  // in a local: a member could be aliased by the unsigned char input and
  // would go through memory on every step.
  constexpr std::size_t WORD = 64;
  const std::uint64_t first = frames_;
  std::uint64_t erased_here = 0;
  std::size_t i = 0;
  for (; i + WORD <= count; i += WORD) {
    add_bits(load_sixty_four_frames(erased + i, erased_here), WORD, first + i);
  }
  if (i < count) {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; i + k < count; ++k) {
      bits |= std::uint64_t{erased[i + k]} << k;
      erased_here += erased[i + k];
    }
    add_bits(bits, count - i, first + i);
  }
  frames_ = first + count;
  erased_ += erased_here;
}

void BurstStats::finish() {
  if (finished_) {
    return;
  }
  if (previous_erased_) {
    end_burst(frames_);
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

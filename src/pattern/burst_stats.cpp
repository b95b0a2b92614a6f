#include "pattern/burst_stats.h"

#include <algorithm>

namespace quarnel {

namespace {

std::optional<double> ratio(std::uint64_t part, std::uint64_t whole) noexcept {
  if (whole == 0) {
    return std::nullopt;
  }
  return static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

void BurstStats::record_burst() {
  longest_ = std::max(longest_, run_);
  if (run_ < SHORT_LENGTHS) {
    ++short_bursts_[run_];
  } else {
    ++long_bursts_[run_];
  }
  run_ = 0;
  gap_ = 0;
}

void BurstStats::record_gap() noexcept {
  shortest_gap_ = gaps_ == 0 ? gap_ : std::min(shortest_gap_, gap_);
  ++gaps_;
  gap_total_ += gap_;
}

void BurstStats::finish() {
  if (run_ != 0) {
    record_burst();
  }
}

double BurstStats::erasure_rate_percent() const noexcept {
  return frames_ == 0 ? 0.0 : 100.0 * static_cast<double>(erased_) / static_cast<double>(frames_);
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

std::optional<double> BurstStats::p_erased_after_erased() const noexcept {
  return ratio(erased_after_erased_, after_erased_);
}

std::optional<double> BurstStats::p_erased_after_received() const noexcept {
  return ratio(erased_after_received_, after_received_);
}

std::uint64_t BurstStats::bursts_of_length(std::uint64_t length) const {
  if (length < SHORT_LENGTHS) {
    return short_bursts_[length];
  }
  const auto found = long_bursts_.find(length);
  return found == long_bursts_.end() ? 0 : found->second;
}

}  // namespace quarnel

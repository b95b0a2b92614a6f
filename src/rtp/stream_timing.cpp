#include "rtp/stream_timing.h"

#include <algorithm>
#include <cmath>

namespace quarnel::rtp {

void RunningMedian::add(double sample) noexcept {
  if (count_ < EXACT) {
    // Sorted as they come: the median of what came so far in the middle.
    std::size_t at = count_++;
    const auto value = static_cast<float>(sample);
    for (; at > 0 && first_[at - 1] > value; --at) {
      first_[at] = first_[at - 1];
    }
    first_[at] = value;
    value_ = count_ % 2 == 1 ? first_[count_ / 2]
                             : (double{first_[count_ / 2 - 1]} + first_[count_ / 2]) / 2;
    step_ = std::max(value_ / 64, 1.0);
    return;
  }
  ++count_;
  const int direction = sample > value_ ? 1 : sample < value_ ? -1 : 0;
  if (direction == 0) {
    return;
  }
  if (direction_ != 0) {
    step_ = direction == direction_ ? step_ * 2 : std::max(step_ / 2, 1.0);
  }
  direction_ = direction;
  const double distance = direction > 0 ? sample - value_ : value_ - sample;
  value_ += direction * std::min(step_, distance);
}

void CommonValue::add(std::int64_t value) noexcept {
  ++total_;
  Counter* empty = nullptr;
  for (Counter& counter : counters_) {
    if (counter.count > 0 && counter.value == value) {
      ++counter.count;
      return;
    }
    if (counter.count == 0 && empty == nullptr) {
      empty = &counter;
    }
  }
  if (empty != nullptr) {
    *empty = {value, 1};
    return;
  }
  for (Counter& counter : counters_) {
    --counter.count;
  }
}

std::int64_t CommonValue::value() const noexcept {
  const auto most =
      std::max_element(counters_.begin(), counters_.end(),
                       [](const Counter& a, const Counter& b) { return a.count < b.count; });
  return most->count > 0 ? most->value : 0;
}

std::uint64_t CommonValue::share() const noexcept {
  std::uint64_t most = 0;
  for (const Counter& counter : counters_) {
    most = std::max(most, counter.count);
  }
  return most;
}

std::uint64_t likely_clock_rate(const StreamTiming& timing, const StreamClock& clock) {
  if (!timing.media_speed.known() || timing.media_speed.value() <= 0) {
    return 0;
  }
  const double rate = clock.clock_rate * timing.media_speed.value();
  for (const double usual :
       {8000.0, 12000.0, 16000.0, 24000.0, 32000.0, 44100.0, 48000.0, 90000.0}) {
    if (std::abs(rate - usual) <= usual * 0.05) {
      return static_cast<std::uint64_t>(usual);
    }
  }
  return static_cast<std::uint64_t>(std::llround(rate / 100) * 100);
}

}  // namespace quarnel::rtp

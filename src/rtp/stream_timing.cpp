/*
 * Keeps running statistics of a stream's packet timing without storing the samples.
 * StreamTiming::note feeds a sample to a median, a most-common-value counter and the jitter, and
 * likely_clock_rate later turns the median media speed into a rate. Each update also takes a
 * repeat count and must leave exactly the state that single updates would, down to the rounding of
 * doubles.
 */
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
    // The first step for the estimate that follows is a 64th of the median, 312,500 for
    // 20,000,000, and at least 1.
    step_ = std::max(value_ / 64, 1.0);
    return;
  }
  ++count_;
  const int direction = sample > value_ ? 1 : sample < value_ ? -1 : 0;
  if (direction == 0) {
    return;
  }
  // From 20,000,000 with step 312,500, samples of 21,000,000 move the estimate to 20,312,500, then
  // by 625,000 to 20,937,500, then onto the sample, since a move is cut to the distance left.
  if (direction_ != 0) {
    step_ = direction == direction_ ? step_ * 2 : std::max(step_ / 2, 1.0);
  }
  direction_ = direction;
  const double distance = direction > 0 ? sample - value_ : value_ - sample;
  value_ += direction * std::min(step_, distance);
}

void RunningMedian::add(double sample, std::uint64_t times) noexcept {
  for (; times > 0; --times) {
    // A sample equal to the estimate changes nothing but the count, so the rest can be added at
    // once. The first EXACT samples must still go in singly, each taking a place in the sorted
    // array.
    if (count_ >= EXACT && sample == value_) {
      count_ += times;
      return;
    }
    add(sample);
  }
}

void CommonValue::add(std::int64_t value) noexcept {
  ++total_;
  Counter* empty = nullptr;
  // The search runs through all counters before an empty one is used, as the value may sit behind
  // it.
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
  // The new value is dropped and takes one from each of the four others, which is why a majority
  // value cannot be cancelled out.
  for (Counter& counter : counters_) {
    --counter.count;
  }
}

void CommonValue::add(std::int64_t value, std::uint64_t times) noexcept {
  if (times == 0) {
    return;
  }
  total_ += times;
  for (Counter& counter : counters_) {
    if (counter.count > 0 && counter.value == value) {
      counter.count += times;
      return;
    }
  }
  // With every counter taken, each time takes one from all of them until
  // one runs out; the first empty counter then holds what is left.
  std::uint64_t least = UINT64_MAX;
  for (const Counter& counter : counters_) {
    least = std::min(least, counter.count);
  }
  // Counts of 5, 3, 2 and 7 with a new value 4 times: two are taken from each, leaving 3, 1, 0 and
  // 5, and the emptied counter gets the other 2. With a counter already empty, nothing is taken.
  const std::uint64_t taken = std::min(least, times);
  for (Counter& counter : counters_) {
    counter.count -= taken;
  }
  if (times > taken) {
    for (Counter& counter : counters_) {
      if (counter.count == 0) {
        counter = {value, times - taken};
        return;
      }
    }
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

void StreamTiming::note(const TimingSample& sample, std::uint64_t times,
                        const StreamClock& clock) noexcept {
  const double ns_per_tick = clock.ns_per_tick();
  const double frame_ns = static_cast<double>(clock.samples_per_frame) * ns_per_tick;
  const auto gap = static_cast<double>(sample.gap_ns);
  const auto ticks = static_cast<double>(sample.step);
  if (sample.consecutive) {
    spacing_ns.add(gap, times);
    step.add(sample.step, times);
    // The gap is a divisor below, so packets that arrive together or with time running back count
    // only for spacing, step and jitter.
    if (sample.gap_ns > 0) {
      media_speed.add(ticks * ns_per_tick / gap, times);
      if (sample.frames != 0) {
        const double lasts = static_cast<double>(sample.frames) * frame_ns / gap;
        frames_checked += times;
        frames_sum += times * sample.frames;
        // At 20 ms a frame, two frames before a 20 ms gap give 2 and count as long; one before a
        // 40 ms gap gives 0.5 and counts as short.
        frames_long += lasts >= CLEAR_FACTOR ? times : 0;
        frames_short += lasts <= 1 / CLEAR_FACTOR ? times : 0;
        // Whole nanoseconds add up exactly below 2^53: all at once there;
        // past it each sum rounds, so one at a time.
        constexpr std::uint64_t EXACT_LIMIT = std::uint64_t{1} << 53U;
        const auto gap_ns = static_cast<std::uint64_t>(sample.gap_ns);
        // The first two tests keep the subtraction from wrapping, and dividing instead of
        // multiplying keeps the third from overflowing.
        if (frames_gap_ns <= static_cast<double>(EXACT_LIMIT) && gap_ns <= EXACT_LIMIT &&
            times <= (EXACT_LIMIT - static_cast<std::uint64_t>(frames_gap_ns)) / gap_ns) {
          frames_gap_ns += static_cast<double>(times * gap_ns);
        } else {
          for (std::uint64_t k = 0; k < times; ++k) {
            frames_gap_ns += gap;
          }
        }
      }
    }
  }
  // RFC 3550, 6.4.1: J += (|D| - J) / 16, D the change in transit time;
  // once J stops moving, the same D leaves it where it is.
  const double change = std::abs(gap - ticks * ns_per_tick);
  for (std::uint64_t k = 0; k < times; ++k) {
    const double next = jitter_ns + (change - jitter_ns) / 16;
    if (next == jitter_ns) {
      break;
    }
    jitter_ns = next;
  }
}

std::uint64_t likely_clock_rate(const StreamTiming& timing, const StreamClock& clock) {
  if (!timing.media_speed.known() || timing.media_speed.value() <= 0) {
    return 0;
  }
  const double rate = clock.clock_rate * timing.media_speed.value();
  for (const double usual :
       {8000.0, 12000.0, 16000.0, 24000.0, 32000.0, 44100.0, 48000.0, 90000.0}) {
    // The first match wins where ranges overlap: 46,000 is within 5 % of both 44,100 and 48,000
    // and gives 44,100.
    if (std::abs(rate - usual) <= usual * 0.05) {
      return static_cast<std::uint64_t>(usual);
    }
  }
  // No usual rate is near, so it is rounded to the nearest hundred: 20,040 gives 20,000.
  return static_cast<std::uint64_t>(std::llround(rate / 100) * 100);
}

}  // namespace quarnel::rtp

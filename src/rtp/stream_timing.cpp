#include "rtp/stream_timing.h"

#include <algorithm>
#include <cmath>

namespace quarnel::rtp {

void RunningMedian::add(double sample, std::uint64_t times) {
  for (; times > 0 && count_ < EXACT; --times) {
    // Sorted as they come: the median of what came so far in the middle.
    std::size_t at = count_++;
    const auto value = static_cast<float>(sample);
    for (; at > 0 && first_[at - 1] > value; --at) {
      first_[at] = first_[at - 1];
    }
    first_[at] = value;
  }
  if (times == 0) {
    return;
  }
  if (bins_ == nullptr) {
    start_histogram();
  }
  count_ += times;
  const double place = (sample - low_) / width_;
  if (!(place >= 0)) {
    below_ += times;
  } else if (place >= static_cast<double>(BINS)) {
    above_ += times;
  } else {
    std::uint32_t& bin = (*bins_)[static_cast<std::size_t>(place)];
    bin = static_cast<std::uint32_t>(std::min<std::uint64_t>(UINT32_MAX, bin + times));
  }
}

RunningMedian& RunningMedian::operator=(const RunningMedian& other) {
  if (this != &other) {
    first_ = other.first_;
    count_ = other.count_;
    bins_ = other.bins_ != nullptr ? std::make_unique<std::array<std::uint32_t, BINS>>(*other.bins_)
                                   : nullptr;
    low_ = other.low_;
    width_ = other.width_;
    below_ = other.below_;
    above_ = other.above_;
  }
  return *this;
}

void RunningMedian::start_histogram() {
  bins_ = std::make_unique<std::array<std::uint32_t, BINS>>();
  const double median = first_[EXACT / 2];
  const double spread =
      std::max(double{first_[EXACT * 3 / 4]} - first_[EXACT / 4], std::abs(median) / 1000);
  width_ = spread > 0 ? 8 * spread / BINS : 1e-9;
  low_ = median - width_ * (BINS / 2.0);
  for (const float sample : first_) {
    const double place = (sample - low_) / width_;
    if (!(place >= 0)) {
      ++below_;
    } else if (place >= static_cast<double>(BINS)) {
      ++above_;
    } else {
      ++(*bins_)[static_cast<std::size_t>(place)];
    }
  }
}

double RunningMedian::value() const noexcept {
  if (count_ == 0) {
    return 0;
  }
  if (bins_ == nullptr) {
    return count_ % 2 == 1 ? first_[count_ / 2]
                           : (double{first_[count_ / 2 - 1]} + first_[count_ / 2]) / 2;
  }
  // The bin that holds the middle sample, read as spread evenly over it.
  const double half = static_cast<double>(count_) / 2;
  double before = static_cast<double>(below_);
  if (before >= half) {
    return low_;
  }
  for (std::size_t bin = 0; bin < BINS; ++bin) {
    const double in_bin = (*bins_)[bin];
    if (before + in_bin >= half) {
      return low_ + width_ * (static_cast<double>(bin) + (half - before) / in_bin);
    }
    before += in_bin;
  }
  return low_ + width_ * BINS;
}

void LineFit::add_steps(double x, double y, double dx, double dy, std::uint64_t count) noexcept {
  if (count == 0) {
    return;
  }
  // The batch's own means and centred sums: an arithmetic progression's.
  const auto n = static_cast<double>(count);
  const double batch_x = x + dx * (n - 1) / 2;
  const double batch_y = y + dy * (n - 1) / 2;
  const double spread = n * (n * n - 1) / 12;
  const auto before = static_cast<double>(count_);
  const double total = before + n;
  const double delta_x = batch_x - mean_x_;
  const double delta_y = batch_y - mean_y_;
  syy_ += dy * dy * spread + delta_y * delta_y * before * n / total;
  sxy_ += dx * dy * spread + delta_x * delta_y * before * n / total;
  mean_x_ += delta_x * n / total;
  mean_y_ += delta_y * n / total;
  count_ += count;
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

void StreamTiming::note(const TimingSample& sample, std::uint64_t times, const StreamClock& clock,
                        std::int64_t from_ns, std::int64_t from_timestamp) {
  if (timeline.count() == 0) {
    timeline.add(static_cast<double>(from_ns), static_cast<double>(from_timestamp));
  }
  timeline.add_steps(static_cast<double>(from_ns + sample.gap_ns),
                     static_cast<double>(from_timestamp + sample.step),
                     static_cast<double>(sample.gap_ns), static_cast<double>(sample.step), times);
  const double ns_per_tick = clock.ns_per_tick();
  const double frame_ns = static_cast<double>(clock.samples_per_frame) * ns_per_tick;
  const auto gap = static_cast<double>(sample.gap_ns);
  const auto ticks = static_cast<double>(sample.step);
  if (sample.consecutive) {
    spacing_ns.add(gap, times);
    step.add(sample.step, times);
    if (sample.gap_ns > 0) {
      if (sample.frames != 0) {
        const double lasts = static_cast<double>(sample.frames) * frame_ns / gap;
        frames_checked += times;
        frames_sum += times * sample.frames;
        frames_long += lasts >= CLEAR_FACTOR ? times : 0;
        frames_short += lasts <= 1 / CLEAR_FACTOR ? times : 0;
        // Whole nanoseconds add up exactly below 2^53: all at once there;
        // past it each sum rounds, so one at a time.
        constexpr std::uint64_t EXACT_LIMIT = std::uint64_t{1} << 53U;
        const auto gap_ns = static_cast<std::uint64_t>(sample.gap_ns);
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

double StreamTiming::media_speed(const StreamClock& clock) const noexcept {
  // Ticks a nanosecond over the whole stream, against the clock's.
  return timeline.slope() * clock.ns_per_tick();
}

std::uint64_t likely_clock_rate(const StreamTiming& timing, const StreamClock& clock) {
  const double speed = timing.media_speed(clock);
  if (timing.timeline.count() < 2 || !(speed > 0)) {
    return 0;
  }
  const double rate = clock.clock_rate * speed;
  // A clock past 2^32 ticks a second would wrap its 32-bit timestamps more
  // than once a second: no RTP clock runs so, and rounding it to a whole
  // count would overflow.
  if (!(rate < 0x1p32)) {
    return 0;
  }
  for (const double usual :
       {8000.0, 12000.0, 16000.0, 24000.0, 32000.0, 44100.0, 48000.0, 90000.0}) {
    if (std::abs(rate - usual) <= usual * 0.05) {
      return static_cast<std::uint64_t>(usual);
    }
  }
  return static_cast<std::uint64_t>(std::llround(rate / 100) * 100);
}

}  // namespace quarnel::rtp

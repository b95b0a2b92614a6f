#include "rtp/stream_timing.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace quarnel::rtp {
namespace {

// Runs of one value, as a stream's packets give them: steady, a jitter
// that comes and goes, outliers, values that crowd the four counters.
struct ValueRun {
  std::int64_t value;
  std::uint64_t times;
};

std::vector<ValueRun> runs_of(std::uint64_t seed) {
  std::vector<ValueRun> runs;
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (int i = 0; i < 400; ++i) {
    state ^= state << 13U;
    state ^= state >> 7U;
    state ^= state << 17U;
    const std::int64_t values[] = {
        20'000'000, 20'000'000, 40'000'000, 19'999'000,
        20'001'000, 0,          -5'000,     static_cast<std::int64_t>(state % 60'000'000)};
    runs.push_back({values[state % 8], 1 + (state >> 8U) % (i % 3 == 0 ? 3000 : 20)});
  }
  return runs;
}

// A value repeated, taken at once, leaves each statistic as taking it one
// at a time does, exactly: the outputs print them.
TEST(StreamTiming, RepeatedSamplesTakenAtOnceAreTakenOneByOne) {
  StreamClock clock;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    CommonValue common_once;
    CommonValue common_each;
    RunningMedian median_once;
    RunningMedian median_each;
    StreamTiming timing_once;
    StreamTiming timing_each;
    std::int64_t from_ns = 0;
    std::int64_t from_timestamp = 0;
    for (const ValueRun& run : runs_of(seed)) {
      const TimingSample sample{run.value, run.value / 125'000 + (run.value & 1),
                                static_cast<std::uint32_t>(run.times % 3), run.times % 5 != 0};
      common_once.add(run.value, run.times);
      median_once.add(static_cast<double>(run.value), run.times);
      timing_once.note(sample, run.times, clock, from_ns, from_timestamp);
      for (std::uint64_t k = 0; k < run.times; ++k) {
        common_each.add(run.value);
        median_each.add(static_cast<double>(run.value));
        timing_each.note(sample, 1, clock, from_ns + static_cast<std::int64_t>(k) * sample.gap_ns,
                         from_timestamp + static_cast<std::int64_t>(k) * sample.step);
      }
      from_ns += static_cast<std::int64_t>(run.times) * sample.gap_ns;
      from_timestamp += static_cast<std::int64_t>(run.times) * sample.step;
      ASSERT_EQ(common_once.value(), common_each.value()) << "seed " << seed;
      ASSERT_EQ(common_once.share(), common_each.share()) << "seed " << seed;
      ASSERT_EQ(common_once.total(), common_each.total());
      ASSERT_EQ(median_once.value(), median_each.value()) << "seed " << seed;
      ASSERT_EQ(median_once.count(), median_each.count());
    }
    EXPECT_EQ(timing_once.spacing_ns.value(), timing_each.spacing_ns.value());
    EXPECT_EQ(timing_once.step.value(), timing_each.step.value());
    EXPECT_EQ(timing_once.step.share(), timing_each.step.share());
    // The line through the points, to the rounding of its sums.
    EXPECT_EQ(timing_once.timeline.count(), timing_each.timeline.count());
    EXPECT_NEAR(timing_once.media_speed(clock), timing_each.media_speed(clock),
                1e-9 * std::abs(timing_each.media_speed(clock)));
    EXPECT_EQ(timing_once.jitter_ns, timing_each.jitter_ns);
    EXPECT_EQ(timing_once.frames_checked, timing_each.frames_checked);
    EXPECT_EQ(timing_once.frames_sum, timing_each.frames_sum);
    EXPECT_EQ(timing_once.frames_long, timing_each.frames_long);
    EXPECT_EQ(timing_once.frames_short, timing_each.frames_short);
    EXPECT_EQ(timing_once.frames_gap_ns, timing_each.frames_gap_ns);
  }
}

// Past 2^53 ns, sums of gaps round: taken at once they round as one by one.
TEST(StreamTiming, GapsPastExactDoublesSumAsOneByOne) {
  StreamClock clock;
  StreamTiming once;
  StreamTiming each;
  const TimingSample huge{(std::int64_t{1} << 52) + 3, 160, 1, true};
  once.note(huge, 3, clock, 0, 0);
  once.note(huge, 7, clock, 3 * huge.gap_ns, 3 * huge.step);
  for (int k = 0; k < 10; ++k) {
    each.note(huge, 1, clock, k * huge.gap_ns, std::int64_t{k} * 160);
  }
  EXPECT_EQ(once.frames_gap_ns, each.frames_gap_ns);
  EXPECT_EQ(once.jitter_ns, each.jitter_ns);
}

// The clock a stream's timestamps run at: snapped to a usual rate within
// 5 %, rounded to 100 Hz otherwise, and none for timestamps that step
// further in a nanosecond than a 32-bit clock could in a second (a
// damaged capture, where rounding the rate would overflow).
TEST(StreamTiming, LikelyClockRate) {
  const struct {
    std::int64_t gap_ns;
    std::int64_t step;
    std::uint64_t rate;
  } cases[] = {
      {20'000'000, 160, 8000},   {20'000'000, 330, 16000},  // 16,500 Hz, within 5 % of 16,000
      {20'000'000, 1200, 60000},                            // no usual rate near
      {1, 2'000'000'000, 0},                                // 2e18 Hz
      {1, 4'000'000'000'000, 0},  // past what a double rounds to a long long
  };
  for (const auto& c : cases) {
    StreamClock clock;
    StreamTiming timing;
    timing.note({c.gap_ns, c.step, 1, true}, 50, clock, 0, 0);
    EXPECT_EQ(likely_clock_rate(timing, clock), c.rate) << c.gap_ns << " ns, " << c.step;
  }
}

}  // namespace
}  // namespace quarnel::rtp

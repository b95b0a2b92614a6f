#include "pattern/plot/plot_series.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace quarnel {
namespace {

// The timeline frame by frame, as its definition reads: each bin's erased
// frames, and the erased frames in the window of each of its frames whose
// window is full.
void expect_timeline_of(const std::vector<unsigned char>& frames, std::uint64_t window,
                        std::size_t capacity, std::size_t step, RateMethod method) {
  PlotSeries series("p", capacity, window, 1, method);
  for (std::size_t at = 0; at < frames.size(); at += step, step = step * 7 % 97 + 1) {
    series.add(frames.data() + at, std::min(step, frames.size() - at));
  }
  series.finish();
  const std::uint64_t per_bin = series.timeline().frames_per_bin();
  std::vector<std::uint64_t> erased(capacity);
  std::vector<std::uint64_t> in_window(capacity);
  std::uint64_t count = 0;
  for (std::size_t t = 0; t < frames.size(); ++t) {
    count += frames[t];
    count -= t >= window ? frames[t - window] : 0U;
    erased[t / per_bin] += frames[t];
    in_window[t / per_bin] += t + 1 >= window ? count : 0;
  }
  ASSERT_LE((frames.size() + per_bin - 1) / per_bin, capacity);
  for (std::size_t bin = 0; bin < capacity; ++bin) {
    EXPECT_EQ(series.timeline().bins()[bin].erased, erased[bin]) << bin;
    EXPECT_EQ(series.timeline().bins()[bin].in_window, in_window[bin]) << bin;
  }
}

TEST(PlotSeries, TheTimelineCountsWhatFrameByFrameCountingGives) {
  std::vector<unsigned char> frames;
  for (std::size_t i = 0; i < 20'000; ++i) {
    // Single losses, short bursts, and a long one across many bins.
    frames.push_back(
        (i * 2654435761U) % 29 < 2 || (i / 7) % 23 == 3 || (i >= 9'000 && i < 12'500) ? 1 : 0);
  }
  frames[0] = 1;
  frames.back() = 1;
  for (const std::uint64_t window : {1U, 2U, 5U, 50U, 333U, 5000U, 30000U}) {
    for (const std::size_t capacity : {std::size_t{64}, std::size_t{960}, std::size_t{65536}}) {
      SCOPED_TRACE(::testing::Message() << "window " << window << ", capacity " << capacity);
      for (const RateMethod method : {RateMethod::runs, RateMethod::frames, RateMethod::cheaper}) {
        SCOPED_TRACE(static_cast<int>(method));
        expect_timeline_of(frames, window, capacity, 1, method);
        expect_timeline_of(frames, window, capacity, 4096, method);
      }
    }
  }
}

// Dense losses cost less frame by frame, and so do sparse ones whose
// windows span many bins; sparse ones in short windows cost less by runs.
TEST(PlotSeries, TheRateIsCountedTheCheaperWayForThePattern) {
  const struct {
    std::uint64_t window;
    unsigned percent;
    RateMethod cheaper;
  } cases[] = {{256, 30, RateMethod::frames},
               {257, 30, RateMethod::frames},
               {256, 2, RateMethod::runs},
               {50, 2, RateMethod::runs},
               {5000, 2, RateMethod::frames}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.percent << " %, window " << c.window);
    std::vector<unsigned char> frames(200'000);
    std::uint32_t state = 7;
    for (unsigned char& frame : frames) {
      state = state * 1664525U + 1013904223U;
      frame = (state >> 8U) % 100 < c.percent ? 1 : 0;
    }
    PlotSeries series("p", 2000, c.window);
    series.add(frames.data(), frames.size());
    series.finish();
    EXPECT_EQ(series.method(), c.cheaper);
  }
}

}  // namespace
}  // namespace quarnel

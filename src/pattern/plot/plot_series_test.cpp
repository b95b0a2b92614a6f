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
                        std::size_t capacity, std::size_t step) {
  PlotSeries series("p", capacity, window);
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
      expect_timeline_of(frames, window, capacity, 1);
      expect_timeline_of(frames, window, capacity, 4096);
    }
  }
}

}  // namespace
}  // namespace quarnel

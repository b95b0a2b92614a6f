#include "pattern/plot/expected_bursts.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "pattern/burst_stats.h"

namespace quarnel {
namespace {

// Every pattern of `frames` frames, weighted by its probability under
// independent loss at `rate`: the expected bursts and gaps of each length,
// counted as the plot counts them.
struct Enumerated {
  std::vector<double> bursts;
  std::vector<double> gaps;
  double all_bursts = 0;
};

Enumerated enumerate(unsigned frames, double rate) {
  Enumerated e{std::vector<double>(frames + 1), std::vector<double>(frames + 1)};
  for (std::uint32_t bits = 0; bits < (1U << frames); ++bits) {
    BurstStats stats;
    double weight = 1;
    for (unsigned f = 0; f < frames; ++f) {
      const bool erased = ((bits >> f) & 1U) != 0;
      stats.add(erased);
      weight *= erased ? rate : 1.0 - rate;
    }
    stats.finish();
    e.all_bursts += weight * static_cast<double>(stats.bursts());
    for (unsigned k = 1; k <= frames; ++k) {
      e.bursts[k] += weight * static_cast<double>(stats.bursts_of_length(k));
    }
    // The gaps of each length: from the runs between bursts.
    int last_erased = -1;
    for (unsigned f = 0; f < frames; ++f) {
      if (((bits >> f) & 1U) == 0) {
        continue;
      }
      if (last_erased >= 0 && static_cast<int>(f) - last_erased > 1) {
        e.gaps[f - static_cast<unsigned>(last_erased) - 1] += weight;
      }
      last_erased = static_cast<int>(f);
    }
  }
  return e;
}

TEST(ExpectedBursts, AgreeWithEveryPatternWeightedByItsChance) {
  for (const double rate : {0.1, 0.35, 0.8}) {
    SCOPED_TRACE(rate);
    constexpr unsigned FRAMES = 12;
    const Enumerated e = enumerate(FRAMES, rate);
    EXPECT_NEAR(expected_bursts(FRAMES, rate), e.all_bursts, 1e-12);
    for (unsigned k = 1; k <= FRAMES; ++k) {
      EXPECT_NEAR(expected_bursts_of_length(FRAMES, rate, k), e.bursts[k], 1e-12) << k;
    }
    for (unsigned g = 1; g <= FRAMES; ++g) {
      EXPECT_NEAR(expected_gaps(FRAMES, rate, g, g), e.gaps[g], 1e-12) << g;
    }
    EXPECT_NEAR(expected_gaps(FRAMES, rate, 2, 3), e.gaps[2] + e.gaps[3], 1e-12);
  }
}

TEST(ExpectedBursts, WideGapBinsInClosedFormMatchTheirSum) {
  // Bins wider than the loop takes, summed from narrow ones, at a rate
  // small enough for the closed form to subtract nearly equal terms.
  const std::uint64_t frames = 100'000'000;
  for (const double rate : {0.03, 1e-4, 1e-6}) {
    SCOPED_TRACE(rate);
    const std::uint64_t shortest = 8192;
    const std::uint64_t longest = 2 * 65536 - 1;
    double narrow = 0;
    for (std::uint64_t from = shortest; from <= longest; from += 4096) {
      narrow += expected_gaps(frames, rate, from, from + 4095);
    }
    const double wide = expected_gaps(frames, rate, shortest, longest);
    EXPECT_NEAR(wide, narrow, 1e-9 * std::max(1.0, narrow));
  }
  EXPECT_EQ(expected_gaps(frames, 0.0, 1, 10), 0.0);
  EXPECT_EQ(expected_gaps(frames, 1.0, 1, 10), 0.0);
  EXPECT_EQ(expected_gaps(10, 0.5, 9, 20), 0.0);  // no gap of 9 fits in 10 frames
}

}  // namespace
}  // namespace quarnel

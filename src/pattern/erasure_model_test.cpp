// The loss models over many frames with fixed seeds: their figures must
// come out as the model promises.

#include "pattern/erasure_model.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "pattern/burst_stats.h"

namespace quarnel {
namespace {

// Frames are drawn one at a time through next(), and settings.frames equals the number drawn, so
// exact has placed its whole count by the end. The percent text must parse, as the optional is
// dereferenced directly.
BurstStats run_model(ModelKind kind, const char* percent, double burst, std::uint64_t frames,
                     std::uint64_t seed) {
  ModelSettings settings;
  settings.kind = kind;
  settings.rate = *parse_erasure_rate(percent);
  settings.mean_burst = burst;
  settings.frames = frames;
  settings.seed = seed;
  ErasureModel model(settings);
  BurstStats stats;
  for (std::uint64_t i = 0; i < frames; ++i) {
    stats.add(model.next());
  }
  stats.finish();
  return stats;
}

constexpr std::uint64_t FRAMES = 2'000'000;

// At 3 % over 2,000,000 frames the rate's standard deviation is about 0.012 percentage points, so
// 0.05 leaves some four of them. No memory means the same 3 % after an erased frame as after a
// received one.
TEST(ErasureModel, RandomLossesHaveTheRateAndNoMemory) {
  const BurstStats stats = run_model(ModelKind::random, "3", 1.0, FRAMES, 1);
  EXPECT_NEAR(stats.erasure_rate_percent(), 3.0, 0.05);
  EXPECT_NEAR(*stats.p_erased_after_erased(), 0.03, 0.005);
  EXPECT_NEAR(*stats.p_erased_after_received(), 0.03, 0.005);
}

TEST(ErasureModel, GilbertBurstsHaveTheMeanLengthAndTheRate) {
  struct Case {
    const char* percent;
    double burst;
  };
  // A mean burst of 1.0 gives q = 1, so no erasure follows another; 50 % with bursts of 4 gives q
  // = 0.25 and p = 0.5 * 0.25 / 0.5 = 0.25.
  for (const Case& c : {Case{"3", 2.5}, Case{"10", 1.0}, Case{"50", 4.0}}) {
    SCOPED_TRACE(std::string(c.percent) + " % bursts of " + std::to_string(c.burst));
    const BurstStats stats = run_model(ModelKind::gilbert, c.percent, c.burst, FRAMES, 7);
    EXPECT_NEAR(stats.erasure_rate_percent(), std::stod(c.percent), std::stod(c.percent) * 0.05);
    EXPECT_NEAR(*stats.mean_burst_length(), c.burst, c.burst * 0.05);
    // A burst goes on with probability 1 - q: 0.6, 0 and 0.75 in the three cases.
    EXPECT_NEAR(*stats.p_erased_after_erased(), 1.0 - 1.0 / c.burst, 0.01);
  }
}

TEST(ErasureModel, ExactPlacesExactlyTheRoundedCount) {
  for (const std::uint64_t seed : {1ULL, 2ULL, 99ULL}) {
    // 4 frames at 12.5 % make 0.5, rounded up to 1; 100,001 at 3 % make 3000.03, rounded down.
    EXPECT_EQ(run_model(ModelKind::exact, "12.5", 1.0, 4, seed).erased(), 1U);
    EXPECT_EQ(run_model(ModelKind::exact, "3", 1.0, 100'001, seed).erased(), 3000U);
    EXPECT_EQ(run_model(ModelKind::exact, "100", 1.0, 1000, seed).erased(), 1000U);
  }
}

TEST(ErasureModel, ExactPlacementIsUniform) {
  // One erased frame in 4: each position equally often.
  std::uint64_t at[4] = {};
  for (std::uint64_t seed = 0; seed < 40000; ++seed) {
    ModelSettings settings;
    settings.kind = ModelKind::exact;
    settings.rate = *parse_erasure_rate("25");
    settings.frames = 4;
    settings.seed = seed;
    ErasureModel model(settings);
    for (auto& count : at) {
      count += model.next() ? 1U : 0U;
    }
  }
  for (const std::uint64_t count : at) {
    // Binomial over 40,000 seeds with chance 1/4: mean 10,000, standard deviation about 87.
    EXPECT_NEAR(static_cast<double>(count), 10000.0, 400.0);
  }
}

TEST(ErasureModel, BytesDoNotDependOnHowFramesAreAskedFor) {
  for (const ModelKind kind : {ModelKind::random, ModelKind::gilbert, ModelKind::exact}) {
    ModelSettings settings;
    settings.kind = kind;
    settings.rate = *parse_erasure_rate("20");
    settings.mean_burst = 3.0;
    settings.frames = 5000;
    settings.seed = 5;
    std::vector<unsigned char> whole(5000);
    ErasureModel(settings).fill(whole.data(), whole.size());
    std::vector<unsigned char> pieces(5000);
    ErasureModel model(settings);
    // Piece sizes cycle from 1 to 7, and at advances by the old step before step changes. Odd
    // sizes mean that exact's spare half draw must survive between calls. At 4999 the step is 6,
    // and min cuts it to the one frame left.
    for (std::size_t at = 0, step = 1; at < pieces.size(); at += step, step = step % 7 + 1) {
      model.fill(pieces.data() + at, std::min(step, pieces.size() - at));
    }
    EXPECT_EQ(pieces, whole) << static_cast<int>(kind);
  }
}

TEST(ErasureModel, GilbertLimitsFollowTheRate) {
  EXPECT_DOUBLE_EQ(smallest_gilbert_burst(*parse_erasure_rate("3")), 1.0);
  // 0.8 / 0.2, compared within a few units in the last place because 1 - 0.8 is inexact in binary.
  EXPECT_DOUBLE_EQ(smallest_gilbert_burst(*parse_erasure_rate("80")), 4.0);
  EXPECT_TRUE(std::isinf(smallest_gilbert_burst(*parse_erasure_rate("100"))));
}

}  // namespace
}  // namespace quarnel

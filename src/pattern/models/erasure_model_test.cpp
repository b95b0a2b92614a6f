// The loss models over many frames with fixed seeds: their figures must
// come out as the model promises.

#include "pattern/models/erasure_model.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "pattern/burst_stats.h"
#include "pattern/models/gilbert_model.h"

namespace quarnel {
namespace {

BurstStats run_model(ModelKind kind, const char* percent, double burst, std::uint64_t frames,
                     std::uint64_t seed) {
  ModelSettings settings;
  settings.kind = kind;
  settings.rate = *parse_erasure_rate(percent);
  settings.mean_burst = burst;
  settings.units = frames;
  settings.seed = seed;
  const auto model = make_erasure_model(settings);
  BurstStats stats;
  std::vector<unsigned char> erased(frames);
  model->fill(erased.data(), erased.size());
  for (const unsigned char frame : erased) {
    stats.add(frame != 0);
  }
  stats.finish();
  return stats;
}

constexpr std::uint64_t FRAMES = 2'000'000;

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
  for (const Case& c : {Case{"3", 2.5}, Case{"10", 1.0}, Case{"50", 4.0}}) {
    SCOPED_TRACE(std::string(c.percent) + " % bursts of " + std::to_string(c.burst));
    const BurstStats stats = run_model(ModelKind::gilbert, c.percent, c.burst, FRAMES, 7);
    EXPECT_NEAR(stats.erasure_rate_percent(), std::stod(c.percent), std::stod(c.percent) * 0.05);
    EXPECT_NEAR(*stats.mean_burst_length(), c.burst, c.burst * 0.05);
    EXPECT_NEAR(*stats.p_erased_after_erased(), 1.0 - 1.0 / c.burst, 0.01);
  }
}

TEST(ErasureModel, ExactPlacesExactlyTheRoundedCount) {
  for (const std::uint64_t seed : {1ULL, 2ULL, 99ULL}) {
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
    settings.units = 4;
    settings.seed = seed;
    unsigned char erased[4];
    make_erasure_model(settings)->fill(erased, 4);
    for (std::size_t i = 0; i < 4; ++i) {
      at[i] += erased[i];
    }
  }
  for (const std::uint64_t count : at) {
    EXPECT_NEAR(static_cast<double>(count), 10000.0, 400.0);
  }
}

TEST(ErasureModel, BytesDoNotDependOnHowFramesAreAskedFor) {
  for (const ModelKind kind : {ModelKind::random, ModelKind::gilbert, ModelKind::exact}) {
    ModelSettings settings;
    settings.kind = kind;
    settings.rate = *parse_erasure_rate("20");
    settings.mean_burst = 3.0;
    settings.units = 5000;
    settings.seed = 5;
    std::vector<unsigned char> whole(5000);
    make_erasure_model(settings)->fill(whole.data(), whole.size());
    std::vector<unsigned char> pieces(5000);
    const auto model = make_erasure_model(settings);
    for (std::size_t at = 0, step = 1; at < pieces.size(); at += step, step = step % 7 + 1) {
      model->fill(pieces.data() + at, std::min(step, pieces.size() - at));
    }
    EXPECT_EQ(pieces, whole) << static_cast<int>(kind);
  }
}

// The bound r / (1 - r) is compared exactly: in doubles, 0.9 / 0.1 is
// 9.000000000000002 and refuses --burst 9.
TEST(ErasureModel, GilbertLimitsFollowTheRateExactly) {
  struct Case {
    const char* percent;
    const char* burst;
    bool allowed;
  };
  for (const Case& c : {Case{"3", "1", true}, Case{"90", "9", true}, Case{"80", "4", true},
                        Case{"99.99", "9999", true}, Case{"80", "3.999999", false},
                        Case{"99.99999", "9999998", false}, Case{"99.99999", "9999999", true},
                        Case{"100", "1000000", false}}) {
    EXPECT_EQ(gilbert_burst_allowed(*parse_erasure_rate(c.percent), *parse_decimal(c.burst, 18)),
              c.allowed)
        << c.percent << " % with bursts of " << c.burst;
  }
  const BurstBound bound = smallest_gilbert_burst(*parse_erasure_rate("70"));
  EXPECT_EQ(format_fraction(bound.numerator, bound.denominator), "7/3");
  EXPECT_EQ(smallest_gilbert_burst(*parse_erasure_rate("100")).denominator, 0U);
}

}  // namespace
}  // namespace quarnel

// Fitting recovers the model that made a pattern, and the fit's numbers are
// ones generate takes.

#include "pattern/loss_fit.h"

#include <vector>

#include <gtest/gtest.h>

#include "pattern/models/erasure_model.h"
#include "pattern/models/gilbert_model.h"
#include "pattern/models/markov4_model.h"

namespace quarnel {
namespace {

BurstStats generated(const ModelSettings& settings, std::uint64_t frames) {
  std::vector<unsigned char> erased(frames);
  make_erasure_model(settings)->fill(erased.data(), erased.size());
  BurstStats stats;
  stats.add(erased.data(), erased.size());
  stats.finish();
  return stats;
}

Probability percent(const char* text) { return *parse_erasure_rate(text); }

TEST(LossFit, GilbertIsRecoveredWithinItsStatisticalError) {
  ModelSettings settings;
  settings.kind = ModelKind::gilbert;
  settings.rate = percent("5");
  settings.mean_burst = 3.0;
  settings.seed = 11;
  const std::optional<GilbertFit> fit = fit_gilbert(generated(settings, 2'000'000));
  ASSERT_TRUE(fit);
  // About 33,000 bursts: the mean and the rate are known to about 1 %.
  EXPECT_NEAR(fit->rate_value.probability(), 0.05, 0.05 * 0.03);
  EXPECT_NEAR(fit->burst_value.value(), 3.0, 3.0 * 0.03);
  EXPECT_TRUE(gilbert_burst_allowed(fit->rate_value, fit->burst_value));
}

// The partition labels a one-frame burst as an isolated loss, and merges
// what comes within Gmin: on a chain whose bursts are long and whose gaps
// are much longer than Gmin that moves the estimates by a few percent.
TEST(LossFit, Markov4IsRecoveredWhereThePartitionSeesItsStates) {
  ModelSettings settings;
  settings.kind = ModelKind::markov4;
  settings.markov4 = {percent("0.2"), percent("2"), percent("20"), percent("60"), percent("0.1")};
  settings.seed = 5;
  const Markov4Fit fit = fit_markov4(generated(settings, 4'000'000));
  const Markov4Settings& got = fit.settings;
  EXPECT_NEAR(got.p13.probability(), 0.002, 0.002 * 0.1);
  EXPECT_NEAR(got.p31.probability(), 0.02, 0.02 * 0.1);
  EXPECT_NEAR(got.p32.probability(), 0.20, 0.20 * 0.1);
  EXPECT_NEAR(got.p23.probability(), 0.60, 0.60 * 0.1);
  EXPECT_NEAR(got.p14.probability(), 0.001, 0.001 * 0.1);
  EXPECT_EQ(markov4_mistake(got), "");
}

TEST(LossFit, AFitNeverTrapsAndKeepsItsSharesWithin100) {
  // A burst at the very end still gets its way back to a gap, and a state
  // left every time rounds to shares that add up to at most 100.
  for (const char* frames : {"....XXXX", "XXX.", ".X.X.X", "X", "..XX.X..", ""}) {
    BurstStats stats;
    for (const char* c = frames; *c != '\0'; ++c) {
      stats.add(*c == 'X');
    }
    stats.finish();
    EXPECT_EQ(markov4_mistake(fit_markov4(stats).settings), "") << frames;
  }
  BurstStats all_lost;
  all_lost.add(true);
  all_lost.finish();
  EXPECT_FALSE(fit_gilbert(all_lost));
}

TEST(LossFit, CommandsCarryTheFittedNumbers) {
  BurstStats stats;
  for (const char c : std::string("..XX...X.XXX..")) {
    stats.add(c == 'X');
  }
  stats.finish();
  EXPECT_EQ(gilbert_command(*fit_gilbert(stats), 14),
            "quarnel-pattern generate --frames 14 --model gilbert --rate 42.857142857 --burst 2 "
            "like.192");
  // Labelled 1 | 1 1 3 3 2 2 2 3 2 3 3 3 1 1 | 1: from 1, 1 of 5 moves to 3;
  // from 3, 1 of 6 to 1 and 2 to 2; from 2, 2 of 4 to 3.
  EXPECT_EQ(markov4_command(fit_markov4(stats), 14),
            "quarnel-pattern generate --frames 14 --model markov4 --p13 20 --p31 16.666666667 "
            "--p32 33.333333333 --p23 50 --p14 0 like.192");
}

}  // namespace
}  // namespace quarnel

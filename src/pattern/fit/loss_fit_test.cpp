// The fits recover the model that made a pattern, within their standard
// errors; the chain passes agree with a direct computation; the fit's
// numbers are ones generate takes.

#include "pattern/fit/loss_fit.h"

#include "pattern/measured_pattern.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/numbers.h"
#include "pattern/fit/chain_models.h"
#include "pattern/models/erasure_model.h"
#include "pattern/models/gilbert_elliott_model.h"
#include "pattern/models/gilbert_model.h"
#include "pattern/models/markov4_model.h"

namespace quarnel {
namespace {

Probability percent(const char* text) { return *parse_erasure_rate(text); }

// A pattern with a memory limit for its runs, as a test may set it low.
struct Pattern : MeasuredPattern {
  explicit Pattern(std::size_t memory_limit = FrameRuns::MEMORY_LIMIT)
      : MeasuredPattern(DEFAULT_GMIN, memory_limit) {}
};

void generate(const ModelSettings& settings, std::uint64_t frames, Pattern& pattern) {
  const std::unique_ptr<ErasureModel> model = make_erasure_model(settings);
  std::vector<unsigned char> block(1 << 16);
  for (std::uint64_t done = 0; done < frames;) {
    const std::size_t count = std::min<std::uint64_t>(block.size(), frames - done);
    model->fill(block.data(), count);
    pattern.add(block.data(), count);
    done += count;
  }
  pattern.finish();
}

void add_text(const std::string& frames, Pattern& pattern) {
  for (const char c : frames) {
    const unsigned char erased = c == 'X' ? 1 : 0;
    pattern.add(&erased, 1);
  }
  pattern.finish();
}

// A parameter set and the values the pattern cannot tell (none: "").
struct Recovery {
  ModelSettings settings;
  std::vector<const char*> truth;         // as generate takes them, in the fit's order
  std::vector<const char*> unidentified;  // options left out, with the reason above
};

ModelSettings random_loss(const char* rate) {
  ModelSettings s;
  s.rate = percent(rate);
  return s;
}

ModelSettings gilbert(const char* rate, Decimal mean_burst) {
  ModelSettings s;
  s.kind = ModelKind::gilbert;
  s.rate = percent(rate);
  s.mean_burst = mean_burst;
  return s;
}

ModelSettings gilbert_elliott(const char* p, const char* r, const char* h, const char* k) {
  ModelSettings s;
  s.kind = ModelKind::gilbert_elliott;
  s.gilbert_elliott = {percent(p), percent(r), percent(h), percent(k)};
  return s;
}

ModelSettings markov4(const char* p13, const char* p31, const char* p32, const char* p23,
                      const char* p14) {
  ModelSettings s;
  s.kind = ModelKind::markov4;
  s.markov4 = {percent(p13), percent(p31), percent(p32), percent(p23), percent(p14)};
  return s;
}

// 10^6 frames of each set, fitted: every value within 4 of its standard
// errors of the truth (a normal deviate beyond 4 has odds of 6 in 10^5).
TEST(LossFit, EveryModelIsRecoveredWithinFourStandardErrors) {
  const std::vector<Recovery> table = {
      {random_loss("3"), {"3"}, {}},
      {gilbert("5", Decimal{3, 1}), {"5", "3"}, {}},
      // Loss in both states; a bad state that loses every frame; one that
      // loses less than half, close to the good one.
      {gilbert_elliott("1", "30", "70", "0.5"), {"1", "30", "70", "0.5"}, {}},
      {gilbert_elliott("2", "25", "100", "0.5"), {"2", "25", "100", "0.5"}, {}},
      {gilbert_elliott("5", "50", "40", "2"), {"5", "50", "40", "2"}, {}},
      {gilbert_elliott("0.5", "10", "90", "0"), {"0.5", "10", "90", "0"}, {}},
      // p32 = p23 = p14 = 0: a gilbert chain. State 2 is never entered, so
      // nothing in the pattern tells p23; and with p14 = 0 a state 2 whose
      // p23 is p13 is state 1 under another name, so the pattern tells only
      // p31 + p32 (checked below).
      {markov4("2", "40", "0", "100", "0"),
       {"2", "40", "0", "100", "0"},
       {"--p31", "--p32", "--p23"}},
      {markov4("1", "40", "20", "50", "0.5"), {"1", "40", "20", "50", "0.5"}, {}},
      {markov4("0.5", "10", "5", "80", "1"), {"0.5", "10", "5", "80", "1"}, {}},
      // State 2 is never entered: nothing tells p23.
      {markov4("3", "60", "0", "100", "2"), {"3", "60", "0", "100", "2"}, {"--p23"}},
  };
  std::uint64_t seed = 40;
  for (const Recovery& set : table) {
    ModelSettings settings = set.settings;
    settings.seed = ++seed;
    Pattern pattern;
    generate(settings, 1'000'000, pattern);
    const LossFits fits = fit_loss_models(pattern.stats, pattern.runs, settings.kind);
    ASSERT_EQ(fits.fits.size(), 1U);
    const ModelFit& fit = fits.fits[0];
    EXPECT_TRUE(fit.converged);
    ASSERT_EQ(fit.values.size(), set.truth.size());
    if (set.unidentified.size() == 3) {
      // p31 + p32 is the chance that a burst ends, known as a gilbert fit
      // knows it: to sqrt(q (1 - q) / erased frames).
      const double q = std::stod(set.truth[1]) / 100;
      const double error = std::sqrt(q * (1 - q) / static_cast<double>(pattern.stats.erased()));
      EXPECT_NEAR((std::stod(fit.values[1].text) + std::stod(fit.values[2].text)) / 100, q,
                  4 * error);
    }
    for (std::size_t k = 0; k < fit.values.size(); ++k) {
      const FittedValue& value = fit.values[k];
      SCOPED_TRACE(std::string(model_name(settings.kind)) + " " + value.option + " " + value.text +
                   " (" + std::to_string(value.standard_error) + "), truth " + set.truth[k]);
      if (std::find(set.unidentified.begin(), set.unidentified.end(), std::string(value.option)) !=
          set.unidentified.end()) {
        continue;
      }
      const double truth = std::stod(set.truth[k]);
      ASSERT_TRUE(std::isfinite(value.standard_error) || std::stod(value.text) == truth);
      if (std::isfinite(value.standard_error)) {
        EXPECT_LE(std::fabs(std::stod(value.text) - truth), 4 * value.standard_error);
      }
    }
  }
}

// Patterns of each model: the lowest BIC names the model that made them,
// the simplest one where a richer model adds nothing.
TEST(LossFit, TheBestFitIsTheModelThatMadeThePattern) {
  const std::pair<ModelSettings, ModelKind> table[] = {
      {random_loss("3"), ModelKind::random},
      {gilbert("4", Decimal{5, 2}), ModelKind::gilbert},
      {gilbert_elliott("1", "20", "60", "0.5"), ModelKind::gilbert_elliott},
      {markov4("1", "40", "20", "50", "0.5"), ModelKind::markov4},
  };
  for (const auto& [settings, best] : table) {
    Pattern pattern;
    generate(settings, 500'000, pattern);
    const LossFits fits = fit_loss_models(pattern.stats, pattern.runs);
    ASSERT_EQ(fits.fits.size(), 4U);
    ASSERT_TRUE(fits.best);
    EXPECT_EQ(model_name(fits.fits[*fits.best].kind), model_name(best))
        << model_name(settings.kind);
    for (const ModelFit& fit : fits.fits) {
      EXPECT_DOUBLE_EQ(fit.bic, static_cast<double>(fit.parameters) * std::log(500'000.0) -
                                    2 * fit.log_likelihood);
      EXPECT_DOUBLE_EQ(fit.aic, 2.0 * static_cast<double>(fit.parameters) - 2 * fit.log_likelihood);
    }
  }
}

// The chain pass against sums over every hidden path of a short pattern:
// its likelihood, and the expected count of each move.
TEST(LossFit, AChainPassAgreesWithASumOverEveryPath) {
  const std::string frames = "..X...XX.X..XXX.";
  const std::pair<const ChainModel*, ChainParameters> chains[] = {
      {&GILBERT_ELLIOTT_CHAIN, {0.2, 0.3, 0.7, 0.1, 0.0}},
      {&MARKOV4_CHAIN, {0.2, 0.3, 0.25, 0.6, 0.1}},
  };
  for (const auto& [model, theta] : chains) {
    Pattern pattern;
    add_text(frames, pattern);
    const HiddenChain chain = model->chain(theta);
    const ChainPass pass = run_chain(chain, pattern.runs, true);
    const std::size_t n = frames.size();
    double likelihood = 0.0;
    MoveCounts counts{};
    for (std::uint32_t path = 0; path < (1U << n); ++path) {
      const auto hidden = [&](std::size_t t) { return (path >> t) & 1U; };
      const auto seen = [&](std::size_t t) { return frames[t] == 'X' ? 1U : 0U; };
      double p = chain.start[seen(0)][hidden(0)];
      for (std::size_t t = 1; t < n; ++t) {
        p *= chain.move[seen(t - 1)][seen(t)][hidden(t - 1)][hidden(t)];
      }
      likelihood += p;
      for (std::size_t t = 1; t < n; ++t) {
        counts[seen(t - 1)][seen(t)][hidden(t - 1)][hidden(t)] += p;
      }
    }
    EXPECT_NEAR(pass.log_likelihood, std::log(likelihood), 1e-12);
    for (std::size_t a = 0; a < 16; ++a) {
      EXPECT_NEAR(pass.counts[a / 8][a / 4 % 2][a / 2 % 2][a % 2],
                  counts[a / 8][a / 4 % 2][a / 2 % 2][a % 2] / likelihood, 1e-12)
          << a;
    }
  }
}

// Runs kept in a temporary file read back as the ones kept in memory.
TEST(LossFit, RunsInATemporaryFileAreTheRunsInMemory) {
  ModelSettings settings = markov4("1", "40", "20", "50", "0.5");
  Pattern in_memory;
  generate(settings, 200'000, in_memory);
  Pattern spilled(100);
  generate(settings, 200'000, spilled);
  ASSERT_TRUE(spilled.runs.spilled());
  ASSERT_FALSE(in_memory.runs.spilled());
  std::vector<std::uint64_t> a;
  std::vector<std::uint64_t> b;
  std::uint64_t frames = 0;
  EXPECT_TRUE(in_memory.runs.for_each([&](bool, std::uint64_t length) { a.push_back(length); }));
  EXPECT_TRUE(spilled.runs.for_each([&](bool, std::uint64_t length) {
    b.push_back(length);
    frames += length;
  }));
  EXPECT_EQ(a, b);
  EXPECT_EQ(frames, 200'000U);
  EXPECT_EQ(a.size(), in_memory.runs.runs());
  // And twice over: each fit reads the file once per pass.
  std::vector<std::uint64_t> again;
  EXPECT_TRUE(spilled.runs.for_each([&](bool, std::uint64_t length) { again.push_back(length); }));
  EXPECT_EQ(again, a);
}

TEST(LossFit, NoFitTrapsOrLeavesItsSharesAbove100) {
  for (const char* frames : {"....XXXX", "XXX.", ".X.X.X", "X", ".", "..XX.X..", "XXXXXXXX"}) {
    Pattern pattern;
    add_text(frames, pattern);
    const LossFits fits = fit_loss_models(pattern.stats, pattern.runs);
    SCOPED_TRACE(frames);
    ASSERT_TRUE(fits.best);
    for (const ModelFit& fit : fits.fits) {
      const ModelSettings& s = fit.settings;
      if (s.kind == ModelKind::markov4) {
        EXPECT_EQ(markov4_mistake(s.markov4), "");
      } else if (s.kind == ModelKind::gilbert_elliott) {
        EXPECT_EQ(gilbert_elliott_mistake(s.gilbert_elliott), "");
      } else if (s.kind == ModelKind::gilbert) {
        EXPECT_TRUE(gilbert_burst_allowed(s.rate, *parse_decimal(fit.values[1].text, 6)));
      }
      EXPECT_FALSE(std::isnan(fit.log_likelihood));
    }
  }
  Pattern all_lost;
  add_text("XXXX", all_lost);
  const LossFits fits = fit_loss_models(all_lost.stats, all_lost.runs);
  EXPECT_EQ(fits.not_fitted,
            (std::vector<std::string>{"no gilbert fit: the pattern is erased whole",
                                      "no markov4 fit: the pattern is erased whole"}));
  Pattern empty;
  empty.finish();
  EXPECT_FALSE(fit_loss_models(empty.stats, empty.runs).best);
}

// The hidden chains hold the gilbert chain exactly (gilbert-elliott with no
// loss in good and all in bad; markov4 without states 2 and 4), so their
// fits are never less likely than gilbert's. Short patterns and runs at a
// pattern's ends are where the first frame's term, which the moves alone
// leave out, decides the fit, and where gilbert's rate and mean burst can
// say a move never happens that the pattern makes (X.X..X.X: bursts of 1
// at half the frames, yet a gap of 2).
TEST(LossFit, HiddenChainsFitAtLeastAsWellAsTheGilbertChainTheyHold) {
  const std::string table[] = {
      "XXXXXXXXX.......",
      "X.",
      ".X",
      "X" + std::string(15, '.'),
      std::string(15, '.') + "X",
      "X.X.X.X.X.X.X.X.",
      ".X.X.X.X.X.X.X.X",
      std::string(6, '.') + std::string(40, 'X') + std::string(6, '.'),
      std::string(40, 'X') + ".",
      "XX.",
      ".XXXXXXX",
      "X.X..X.X",
  };
  for (const std::string& frames : table) {
    Pattern pattern;
    add_text(frames, pattern);
    const LossFits fits = fit_loss_models(pattern.stats, pattern.runs);
    SCOPED_TRACE(frames);
    ASSERT_EQ(fits.fits.size(), 4U);
    const double gilbert = fits.fits[1].log_likelihood;
    for (const ModelFit& fit : fits.fits) {
      EXPECT_TRUE(std::isfinite(fit.log_likelihood)) << model_name(fit.kind);
    }
    // Rounding to generate's 9 decimals moves a likelihood by far less.
    EXPECT_GE(fits.fits[2].log_likelihood, gilbert - 1e-6);
    EXPECT_GE(fits.fits[3].log_likelihood, gilbert - 1e-6);
  }
}

// The stopping rule leaves no likelihood that a nearby start finds. The
// fit stops where the slope and curvature of the likelihood promise less
// than LOG_LIKELIHOOD_TOLERANCE more, so a climb from starting points
// each moved by 5 %, up the same hill, ends at most that much higher.
// These gilbert-elliott patterns have a long ridge: a rule of the gains
// alone stopped 0.004 to 0.016 short on each of them.
TEST(LossFit, ANearbyStartFindsNoMoreLikelihood) {
  for (const std::uint64_t seed : {1U, 2U, 3U}) {
    SCOPED_TRACE(seed);
    ModelSettings settings = gilbert_elliott("10", "35", "76", "0");
    settings.seed = seed;
    Pattern pattern;
    generate(settings, 20'000, pattern);
    const LossFits fits = fit_loss_models(pattern.stats, pattern.runs, settings.kind);
    ASSERT_EQ(fits.fits.size(), 1U);
    ASSERT_TRUE(fits.fits[0].converged);
    // The starting points from the pattern's figures, as the fit takes
    // them (near enough: they are moved anyway).
    const BurstStats& stats = pattern.stats;
    const double rate = static_cast<double>(stats.erased()) / static_cast<double>(stats.frames());
    const double leave = static_cast<double>(stats.bursts()) / static_cast<double>(stats.erased());
    const ChainHints hints = {rate, *stats.p_erased_after_received(),
                              1.0 - *stats.p_erased_after_erased(), rate * leave / (1 - rate),
                              leave};
    for (std::size_t trial = 0; trial < 6; ++trial) {
      std::vector<ChainParameters> starts = gilbert_elliott_starts(hints);
      for (ChainParameters& start : starts) {
        for (std::size_t k = 0; k < 4; ++k) {
          const double factor = 1.0 + 0.05 * static_cast<double>((trial + k) % 3) - 0.05;
          start[k] = std::min(1.0, start[k] * factor);
        }
      }
      const ChainFit nearby = fit_chain(GILBERT_ELLIOTT_CHAIN, pattern.runs, starts);
      EXPECT_LE(nearby.log_likelihood, fits.fits[0].log_likelihood + LOG_LIKELIHOOD_TOLERANCE)
          << "trial " << trial;
    }
  }
}

// Percentages are rounded at the ninth decimal, halves up: 1 of 4096 is
// 0.0244140625 %, 2 of 3 is 66.66666666666...
TEST(LossFit, ARateIsRoundedAtTheNinthDecimal) {
  const std::pair<std::string, const char*> table[] = {
      {std::string(4095, '.') + "X", "0.024414063"},
      {".XX", "66.666666667"},
      {"..X", "33.333333333"},
      {std::string(2047, '.') + "X", "0.048828125"},
  };
  for (const auto& [frames, rate] : table) {
    Pattern pattern;
    add_text(frames, pattern);
    const LossFits fits = fit_loss_models(pattern.stats, pattern.runs, ModelKind::random);
    EXPECT_EQ(fits.fits.at(0).values.at(0).text, rate);
  }
}

TEST(LossFit, CommandsCarryTheFittedNumbers) {
  Pattern pattern;
  add_text("..XX...X.XXX..", pattern);
  const LossFits fits = fit_loss_models(pattern.stats, pattern.runs, ModelKind::gilbert);
  EXPECT_EQ(fit_command(fits.fits.at(0), 14),
            "quarnel-pattern generate --frames 14 --model gilbert --rate 42.857142857 --burst 2 "
            "like.192");
}

}  // namespace
}  // namespace quarnel

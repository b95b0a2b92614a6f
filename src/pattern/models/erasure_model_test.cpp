// The loss models over many frames with fixed seeds: their figures must
// come out as the model promises.

#include "pattern/models/erasure_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/numbers.h"
#include "numbers/fraction.h"
#include "pattern/burst_stats.h"
#include "pattern/models/gilbert_elliott_model.h"
#include "pattern/models/gilbert_model.h"
#include "pattern/models/markov4_model.h"
#include "random/xoshiro256.h"

namespace quarnel {
namespace {

// Takes the rate in percent, so "3" stands for a probability of 0.03. The parse result is
// dereferenced unchecked, so the text must be a valid rate.
Probability percent(const char* text) { return *parse_erasure_rate(text); }

// Draws the whole run in one fill() call on a fresh model, then feeds the frames to the statistics
// in order. finish() follows the last frame, before a caller reads any figure.
BurstStats run_model(const ModelSettings& settings, std::uint64_t frames) {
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

BurstStats run_model(ModelKind kind, const char* rate, double burst, std::uint64_t frames,
                     std::uint64_t seed) {
  ModelSettings settings;
  settings.kind = kind;
  settings.rate = percent(rate);
  settings.mean_burst = Decimal{static_cast<std::uint64_t>(std::llround(burst * 1e6)), 1'000'000};
  settings.units = frames;
  settings.seed = seed;
  return run_model(settings, frames);
}

// Long enough for tight tolerances: at a rate of 3 % the standard deviation of the measured rate
// is sqrt(0.03 x 0.97 / 2,000,000), about 0.012 percentage points, so the 0.05 allowed below is
// about four deviations.
constexpr std::uint64_t FRAMES = 2'000'000;

TEST(ErasureModel, RandomLossesHaveTheRateAndNoMemory) {
  const BurstStats stats = run_model(ModelKind::random, "3", 1.0, FRAMES, 1);
  EXPECT_NEAR(stats.erasure_rate_percent(), 3.0, 0.05);
  // Without memory, the chance of an erasure is the same after an erased frame as after a received
  // one. About 60,000 frames follow an erased one, so this figure is noisier than the overall rate
  // and gets a wider tolerance.
  EXPECT_NEAR(*stats.p_erased_after_erased(), 0.03, 0.005);
  EXPECT_NEAR(*stats.p_erased_after_received(), 0.03, 0.005);
}

TEST(ErasureModel, GilbertBurstsHaveTheMeanLengthAndTheRate) {
  struct Case {
    const char* percent;
    double burst;
  };
  // The middle case is the edge: a mean of 1.0 makes every burst end after one frame, so no two
  // erased frames adjoin and the last expectation becomes 1 - 1 / 1 = 0. In the third, a burst
  // goes on with probability 1 - 1 / 4 = 0.75.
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
    // The counts cover a half rounded up (12.5 % of 4 is 0.5, giving 1), a fraction rounded down
    // (3 % of 100,001 is 3000.03, giving 3000) and a rate that leaves no frame received. They must
    // hold for every seed, so they are compared without tolerance.
    EXPECT_EQ(run_model(ModelKind::exact, "12.5", 1.0, 4, seed).erased(), 1U);
    EXPECT_EQ(run_model(ModelKind::exact, "3", 1.0, 100'001, seed).erased(), 3000U);
    EXPECT_EQ(run_model(ModelKind::exact, "100", 1.0, 1000, seed).erased(), 1000U);
  }
}

// Selection sampling written out from its definition: frame i of n left,
// with k still to erase, is erased when a uniform integer below n is below
// k. The integer comes from Lemire's multiply-and-reject: of a 64-bit draw
// while n needs more than 32 bits, else of 32 bits, two frames to a draw
// (its high half first) and a fresh draw's high half on a rejection.
std::vector<unsigned char> exact_by_definition(std::uint64_t frames, std::uint64_t to_erase,
                                               std::uint64_t seed, std::size_t prefix) {
  Xoshiro256 random(seed);
  std::vector<unsigned char> erased;
  std::uint64_t left = frames;
  bool has_low = false;
  std::uint32_t low_half = 0;
  while (erased.size() < prefix) {
    std::uint64_t pick = 0;
    if (left > 0xFFFFFFFFULL) {
      Uint128 product = Uint128{random.next()} * left;
      // (0 - left) % left is 2^64 mod left in unsigned arithmetic. Rejecting products whose low
      // half lies below it leaves every result the same number of draws, so none is favoured.
      while (static_cast<std::uint64_t>(product) < (0 - left) % left) {
        product = Uint128{random.next()} * left;
      }
      pick = static_cast<std::uint64_t>(product >> 64U);
    } else {
      // Assumes the kept low half and replaces it with a new high half when none is waiting. The
      // flag then flips for each frame, so the halves are used strictly in the order high, low.
      std::uint32_t bits = low_half;
      if (!has_low) {
        const std::uint64_t draw = random.next();
        bits = static_cast<std::uint32_t>(draw >> 32U);
        low_half = static_cast<std::uint32_t>(draw);
      }
      has_low = !has_low;
      const auto bound = static_cast<std::uint32_t>(left);
      std::uint64_t product = std::uint64_t{bits} * bound;
      // The 32-bit form of the same rejection. With a bound of 3, 2^32 mod 3 is 1, so only bits =
      // 0 is rejected. The redraw leaves low_half alone, so a half waiting for the next frame
      // survives a rejection.
      while (static_cast<std::uint32_t>(product) < (0U - bound) % bound) {
        product = (random.next() >> 32U) * bound;
      }
      pick = product >> 32U;
    }
    // The frame is recorded before to_erase drops, since both lines must compare with the same
    // value. Once to_erase equals left, every pick is below it and all remaining frames are
    // erased; at 0 none is.
    erased.push_back(pick < to_erase ? 1 : 0);
    to_erase -= pick < to_erase ? 1 : 0;
    --left;
  }
  return erased;
}

// Above 2^31 frames a 32-bit bound has its top bit set; above 2^32 the
// first frames take 64-bit draws until 2^32 - 1 are left (here after 6).
TEST(ErasureModel, ExactPlacementAboveTwoToThe31And32FramesIsSelectionSampling) {
  // The first size stays in 32-bit draws but rejects nearly half of them, as 2^32 mod (2^31 + 5)
  // is 2^31 - 5. The second changes from 64-bit to 32-bit draws on the way. The third stays in
  // 64-bit draws for all 4000 frames.
  for (const std::uint64_t frames : {(1ULL << 31U) + 5, (1ULL << 32U) + 5, 3ULL << 32U}) {
    ModelSettings settings;
    settings.kind = ModelKind::exact;
    settings.rate = percent("40");
    settings.units = frames;
    settings.seed = 17;
    std::vector<unsigned char> erased(4000);
    const auto model = make_erasure_model(settings);
    model->fill(erased.data(), 1);  // in calls of odd sizes, as generate may ask
    // With the first size, the single frame before leaves a low half over, this call starts with
    // it and leaves another, and the last call starts with that one. A half lost or used twice
    // between calls would shift the later frames.
    model->fill(erased.data() + 1, 2998);
    model->fill(erased.data() + 2999, 1001);
    EXPECT_EQ(erased, exact_by_definition(frames, erased_frame_count(frames, settings.rate), 17,
                                          erased.size()))
        << frames;
    // Guards against an error shared by the model and the definition: 40 % of 4000 frames is 1600,
    // and four standard deviations are about 124.
    EXPECT_NEAR(static_cast<double>(std::count(erased.begin(), erased.end(), 1)), 1600.0,
                4 * std::sqrt(4000 * 0.4 * 0.6));
  }
}

TEST(ErasureModel, ExactPlacementIsUniform) {
  // One erased frame in 4: each position equally often.
  std::uint64_t at[4] = {};
  // Each seed contributes one erased position, so the four counters add up to 40,000 and each
  // expects 10,000. The standard deviation is sqrt(40,000 x 1/4 x 3/4), about 87, so the 400
  // allowed below is more than four deviations.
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
  for (const ModelKind kind : {ModelKind::random, ModelKind::gilbert, ModelKind::exact,
                               ModelKind::gilbert_elliott, ModelKind::markov4}) {
    for (const std::size_t per_packet : {1U, 3U}) {
      ModelSettings settings;
      settings.kind = kind;
      settings.rate = *parse_erasure_rate("20");
      settings.mean_burst = Decimal{3, 1};
      settings.units = 5000;
      settings.gilbert_elliott = {percent("10"), percent("30"), percent("90"), percent("2")};
      settings.markov4 = {percent("5"), percent("30"), percent("20"), percent("40"), percent("3")};
      settings.frames_per_packet = per_packet;
      settings.seed = 5;
      std::vector<unsigned char> whole(5000);
      make_erasure_model(settings)->fill(whole.data(), whole.size());
      std::vector<unsigned char> pieces(5000);
      const auto model = make_erasure_model(settings);
      for (std::size_t at = 0, step = 1; at < pieces.size(); at += step, step = step % 7 + 1) {
        model->fill(pieces.data() + at, std::min(step, pieces.size() - at));
      }
      EXPECT_EQ(pieces, whole) << static_cast<int>(kind) << " in packets of " << per_packet;
    }
  }
}

// The stationary distribution of a chain, worked out here by iterating it
// from an even start (not from the models' closed forms).
template <std::size_t N>
std::array<double, N> stationary(const std::array<std::array<double, N>, N>& move) {
  std::array<double, N> share{};
  share.fill(1.0 / N);
  for (int round = 0; round < 100000; ++round) {
    // Each round needs a separate array: updating `share` in place would mix old and new shares.
    // Every row of `move` must add up to 1, which keeps the total share at 1 through all rounds.
    std::array<double, N> next{};
    for (std::size_t i = 0; i < N; ++i) {
      for (std::size_t j = 0; j < N; ++j) {
        next[j] += share[i] * move[i][j];
      }
    }
    share = next;
  }
  return share;
}

// Rate and mean burst of a chain whose states erase with `loss`, from its
// stationary distribution: a burst starts at each received-then-erased pair.
template <std::size_t N>
std::pair<double, double> rate_and_burst(const std::array<std::array<double, N>, N>& move,
                                         const std::array<double, N>& loss) {
  const std::array<double, N> share = stationary(move);
  double rate = 0.0;
  double starts = 0.0;
  for (std::size_t i = 0; i < N; ++i) {
    rate += share[i] * loss[i];
    for (std::size_t j = 0; j < N; ++j) {
      // Both the state and the loss of two neighbouring frames enter: received in state i, a move
      // to j, erased there. Moves within one state count too, as a state with partial loss can
      // start a burst without being left.
      starts += share[i] * (1.0 - loss[i]) * move[i][j] * loss[j];
    }
  }
  // Erased frames per frame divided by bursts per frame gives frames per burst. For the two-state
  // chain tested below this is 0.0685 / 0.0326, a mean burst of about 2.10. The chain must start
  // bursts at all, or the divisor is 0.
  return {rate, rate / starts};
}

constexpr std::size_t CHAIN_FRAMES = 2'000'000;

TEST(GilbertElliottModel, RateBurstsAndBadShareFollowTheChain) {
  const GilbertElliottSettings settings{percent("2"), percent("25"), percent("80"), percent("1")};
  GilbertElliottModel model(settings, 3);
  BurstStats stats;
  std::uint64_t bad = 0;
  // Frames are asked for one at a time because in_bad() tells only the state of the last one. The
  // state cannot be read from the erasures, since both states lose some frames and deliver others.
  for (std::size_t i = 0; i < CHAIN_FRAMES; ++i) {
    unsigned char erased = 0;
    model.fill(&erased, 1);
    stats.add(erased != 0);
    bad += model.in_bad() ? 1U : 0U;
  }
  stats.finish();
  const std::array<std::array<double, 2>, 2> move = {{{0.98, 0.02}, {0.25, 0.75}}};
  // The losses are in state order, good then bad, the reverse of their order in the settings. The
  // long-run rate is (0.25 x 0.01 + 0.02 x 0.80) / 0.27, about 6.85 %, with 0.02 / 0.27 = 7.4 % of
  // the frames in bad.
  const auto [rate, burst] = rate_and_burst<2>(move, {0.01, 0.80});
  EXPECT_NEAR(static_cast<double>(bad) / CHAIN_FRAMES, stationary<2>(move)[1], 0.004);
  EXPECT_NEAR(stats.erasure_rate_percent() / 100.0, rate, rate * 0.04);
  EXPECT_NEAR(*stats.mean_burst_length(), burst, burst * 0.04);
}

TEST(GilbertElliottModel, WithPAloneItIsIndependentLoss) {
  ModelSettings settings;
  settings.kind = ModelKind::gilbert_elliott;
  // With R = 1 - P both rows of the chain are {0.93, 0.07}, so the next state does not depend on
  // the present one. Total loss in bad and none in good then make a frame erased exactly when it
  // is bad.
  settings.gilbert_elliott = {percent("7"), percent("93"), percent("100"), percent("0")};
  const BurstStats stats = run_model(settings, CHAIN_FRAMES);
  EXPECT_NEAR(stats.erasure_rate_percent(), 7.0, 0.1);
  EXPECT_NEAR(*stats.p_erased_after_erased(), 0.07, 0.005);
  EXPECT_NEAR(*stats.p_erased_after_received(), 0.07, 0.005);
}

TEST(Markov4Model, RateBurstsAndStateSharesFollowTheChain) {
  const Markov4Settings settings{percent("4"), percent("30"), percent("15"), percent("45"),
                                 percent("2")};
  Markov4Model model(settings, 9);
  BurstStats stats;
  std::array<std::uint64_t, 4> in_state{};
  for (std::size_t i = 0; i < CHAIN_FRAMES; ++i) {
    unsigned char erased = 0;
    model.fill(&erased, 1);
    stats.add(erased != 0);
    // state() counts from 1, the array from 0.
    ++in_state[static_cast<std::size_t>(model.state() - 1)];
    // Here the state alone fixes the loss. The assertion ends the test at the first mismatch,
    // which saves up to two million repeated failures.
    ASSERT_EQ(erased != 0, model.state() >= 3);
  }
  stats.finish();
  // States 1 to 4 in order.
  const std::array<std::array<double, 4>, 4> move = {{{0.94, 0.0, 0.04, 0.02},
                                                      {0.0, 0.55, 0.45, 0.0},
                                                      {0.30, 0.15, 0.55, 0.0},
                                                      {1.0, 0.0, 0.0, 0.0}}};
  const std::array<double, 4> share = stationary<4>(move);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(static_cast<double>(in_state[i]) / CHAIN_FRAMES, share[i], 0.006)
        << "state " << i + 1;
  }
  // Bursts start on the moves 1 to 3, 1 to 4 and 2 to 3. The chain gives a rate of about 12.8 %
  // and a mean burst of about 1.92 frames.
  const auto [rate, burst] = rate_and_burst<4>(move, {0.0, 0.0, 1.0, 1.0});
  EXPECT_NEAR(stats.erasure_rate_percent() / 100.0, rate, rate * 0.03);
  EXPECT_NEAR(*stats.mean_burst_length(), burst, burst * 0.03);
}

// The chains start in their steady state: over many seeds, the first
// frame is erased as often as any later one.
TEST(ChainModels, TheFirstFrameIsDrawnFromTheStationaryDistribution) {
  std::uint64_t ge_erased = 0;
  std::uint64_t m4_erased = 0;
  constexpr std::uint64_t SEEDS = 20000;
  // A new model for each seed, with only its first frame used, tests the starting draw alone. A
  // chain that began in good and then moved would give 0.10 here instead of 0.25.
  for (std::uint64_t seed = 0; seed < SEEDS; ++seed) {
    unsigned char first = 0;
    GilbertElliottModel({percent("10"), percent("30"), percent("100"), percent("0")}, seed)
        .fill(&first, 1);
    ge_erased += first;
    Markov4Model({percent("4"), percent("30"), percent("15"), percent("45"), percent("2")}, seed)
        .fill(&first, 1);
    m4_erased += first;
  }
  // Loss is total in bad and absent in good, so the erased share is the share of bad starts. Over
  // 20,000 seeds its standard deviation is about 0.003.
  EXPECT_NEAR(static_cast<double>(ge_erased) / SEEDS, 0.25, 0.01);  // 10 / (10 + 30)
  const std::array<std::array<double, 4>, 4> move = {{{0.94, 0.0, 0.04, 0.02},
                                                      {0.0, 0.55, 0.45, 0.0},
                                                      {0.30, 0.15, 0.55, 0.0},
                                                      {1.0, 0.0, 0.0, 0.0}}};
  const std::array<double, 4> share = stationary<4>(move);
  EXPECT_NEAR(static_cast<double>(m4_erased) / SEEDS, share[2] + share[3], 0.01);
}

TEST(ChainModels, ImpossibleAndTrappingSetsAreRefusedWithTheirReason) {
  struct Case {
    Markov4Settings settings;
    const char* reason;  // the start of the message; "" for a usable set
  };
  // The first two sets add up to 110 %. The next two enter a state that has no way back to state
  // 1. The last three also contain zero moves but are usable, because the chain never reaches the
  // states those zeros would trap it in.
  const std::vector<Case> cases = {
      {{percent("60"), percent("5"), percent("0"), percent("0"), percent("50")},
       "--p13 and --p14 add up to more than 100 %"},
      {{percent("5"), percent("60"), percent("50"), percent("10"), percent("0")},
       "--p31 and --p32 add up to more than 100 %"},
      {{percent("5"), percent("0"), percent("0"), percent("0"), percent("0")},
       "the chain is trapped: once in state 3"},
      {{percent("5"), percent("10"), percent("10"), percent("0"), percent("0")},
       "the chain is trapped: once in state 2"},
      {{percent("0"), percent("0"), percent("0"), percent("0"), percent("0")}, ""},
      {{percent("0"), percent("0"), percent("0"), percent("0"), percent("3")}, ""},
      {{percent("5"), percent("10"), percent("0"), percent("0"), percent("0")}, ""},
  };
  for (const Case& c : cases) {
    // Only the start of the message is compared. For an empty reason that comparison holds
    // whatever the message is, so the next line checks separately that usable sets give no
    // message.
    EXPECT_EQ(markov4_mistake(c.settings).substr(0, std::string(c.reason).size()), c.reason);
    EXPECT_EQ(markov4_mistake(c.settings).empty(), std::string(c.reason).empty()) << c.reason;
  }
  // R = 0 is a mistake only when bad can be entered: P = 5 % leads into it for good, while P = 0
  // stays in good and is accepted.
  EXPECT_NE(gilbert_elliott_mistake({percent("5"), percent("0"), percent("100"), percent("0")}),
            "");
  EXPECT_EQ(gilbert_elliott_mistake({percent("0"), percent("0"), percent("100"), percent("0")}),
            "");
}

TEST(PacketModel, ALostPacketErasesItsFramesAndTheLastMayBeCutShort) {
  ModelSettings settings;
  settings.kind = ModelKind::exact;
  settings.rate = percent("20");
  settings.units = 334;  // packets for 1000 frames of 3, the last cut to 1
  settings.frames_per_packet = 3;
  settings.seed = 2;
  std::vector<unsigned char> erased(1000);
  make_erasure_model(settings)->fill(erased.data(), erased.size());
  std::uint64_t lost_packets = 0;
  for (std::size_t packet = 0; packet < 334; ++packet) {
    const std::size_t first = packet * 3;
    const std::size_t end = std::min<std::size_t>(first + 3, erased.size());
    for (std::size_t i = first; i < end; ++i) {
      // Comparing each frame with the first of its packet proves the packet is erased or received
      // as a whole, so the first frame alone can stand for it in the count.
      ASSERT_EQ(erased[i], erased[first]) << "frame " << i;
    }
    lost_packets += erased[first];
  }
  EXPECT_EQ(lost_packets, 67U);  // round(334 x 20 %), in packets
}

// The bound r / (1 - r) is compared exactly: in doubles, 0.9 / 0.1 is
// 9.000000000000002 and refuses --burst 9.
TEST(ErasureModel, GilbertLimitsFollowTheRateExactly) {
  struct Case {
    const char* percent;
    const char* burst;
    bool allowed;
  };
  // The cases sit on the bound or just beside it: 80 / 20 is 4, so 4 passes and 3.999999 does not;
  // 99.99999 / 0.00001 is 9,999,999. At 3 % the ratio is below 1 and the one-frame minimum
  // applies; at 100 % no length is allowed.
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

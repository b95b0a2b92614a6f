// The burst and gap partition of VoIP metrics and BurstR on small patterns
// whose answers are worked out by hand.

#include "pattern/gap_burst_partition.h"

#include <initializer_list>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pattern/burst_stats.h"
#include "support/test_files.h"

namespace quarnel {
namespace {

BurstStats stats_of(const std::string& frames, std::uint64_t gmin = DEFAULT_GMIN) {
  BurstStats stats(gmin);
  for (const char c : frames) {
    stats.add(c == 'X');
  }
  stats.finish();
  return stats;
}

std::string received(std::size_t count) { return test::repeat(".", count); }

// The pieces one after the other (appended: GCC 12 warns falsely on
// "X" + string).
std::string joined(std::initializer_list<std::string> pieces) {
  std::string frames;
  for (const std::string& piece : pieces) {
    frames += piece;
  }
  return frames;
}

TEST(GapBurstPartition, SplitsBurstsFromIsolatedLossesAtGmin) {
  struct Case {
    const char* name;
    std::string frames;
    std::uint64_t bursts, isolated, burst_frames, burst_losses, gaps;
  };
  const std::vector<Case> cases = {
      {"no loss", received(40), 0, 0, 0, 0, 1},
      {"all lost", "XXXXXX", 1, 0, 6, 6, 0},
      {"an isolated loss", joined({received(20), "X", received(20)}), 0, 1, 0, 0, 1},
      // 15 received frames between two losses do not end a burst; 16 do.
      {"losses 15 apart", joined({received(20), "X", received(15), "X", received(20)}), 1, 0, 17, 2,
       2},
      {"losses 16 apart", joined({received(20), "X", received(16), "X", received(20)}), 0, 2, 0, 0,
       1},
      // The pattern counts as preceded and followed by 16 received frames.
      {"a single loss first", joined({"X", received(30)}), 0, 1, 0, 0, 1},
      {"a burst at the start", joined({"XX.X", received(30)}), 1, 0, 4, 3, 1},
      {"a burst at the end", joined({received(30), "X..XX"}), 1, 0, 5, 3, 1},
      {"two bursts", joined({"XX", received(16), "X.X"}), 2, 0, 5, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BurstStats stats = stats_of(c.frames);
    const GapBurstPartition& p = stats.partition();
    EXPECT_EQ(p.bursts(), c.bursts);
    EXPECT_EQ(p.isolated_losses(), c.isolated);
    EXPECT_EQ(p.burst_frames(), c.burst_frames);
    EXPECT_EQ(p.burst_losses(), c.burst_losses);
    EXPECT_EQ(p.gap_frames(), c.frames.size() - c.burst_frames);
    EXPECT_EQ(p.gaps(), c.gaps);
  }
  // A smaller gmin ends bursts sooner.
  EXPECT_EQ(stats_of("X..X", 2).partition().isolated_losses(), 2U);
  EXPECT_EQ(stats_of("X.X", 2).partition().bursts(), 1U);
}

// The report's figures, none where their whole is empty.
TEST(GapBurstPartition, GivesDensitiesAndMeanDurations) {
  struct Case {
    const char* name;
    std::string frames;
    std::optional<double> burst_density, gap_density, mean_burst, mean_gap;
  };
  const std::vector<Case> cases = {
      {"no loss", received(40), std::nullopt, 0.0, std::nullopt, 40.0},
      {"all lost", "XXXXXX", 100.0, std::nullopt, 6.0, std::nullopt},
      {"an isolated loss", joined({received(20), "X", received(19)}), std::nullopt, 2.5,
       std::nullopt, 40.0},
      {"two bursts", joined({"XX", received(16), "X.X"}), 80.0, 0.0, 2.5, 16.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BurstStats stats = stats_of(c.frames);
    const GapBurstPartition& p = stats.partition();
    EXPECT_EQ(p.burst_density_percent(), c.burst_density);
    EXPECT_EQ(p.gap_density_percent(), c.gap_density);
    EXPECT_EQ(p.mean_burst_frames(), c.mean_burst);
    EXPECT_EQ(p.mean_gap_frames(), c.mean_gap);
  }
}

TEST(BurstR, IsOneOverTheSumOfTheTwoMoveProbabilities) {
  // ..XX...X.XXX..: p = P(erased | received) = 3/7, q = P(received |
  // erased) = 3/6; BurstR = 1 / (3/7 + 1/2) = 14/13.
  EXPECT_DOUBLE_EQ(*stats_of("..XX...X.XXX..").burst_r(), 14.0 / 13.0);
  // Alternating losses are less bursty than independent ones.
  EXPECT_DOUBLE_EQ(*stats_of(".X.X.X.X").burst_r(), 0.5);
  EXPECT_FALSE(stats_of("....").burst_r());
  EXPECT_FALSE(stats_of("XXXX").burst_r());
  EXPECT_FALSE(stats_of("").burst_r());
}

}  // namespace
}  // namespace quarnel

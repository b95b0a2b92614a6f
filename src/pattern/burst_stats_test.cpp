#include "pattern/burst_stats.h"

#include "pattern/burst_count.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quarnel {
namespace {

// Builds the statistics through the single-frame add, with X for an erased frame and any other
// character for a received one.
BurstStats stats_of(const std::string& frames) {
  BurstStats stats;
  for (const char c : frames) {
    stats.add(c == 'X');
  }
  stats.finish();
  return stats;
}

TEST(BurstStats, CountsBurstsGapsAndTransitions) {
  // Bursts of 2, 1 and 3; gaps of 3 and 1 (the leading and trailing
  // received frames are no gap).
  const BurstStats stats = stats_of("..XX...X.XXX..");
  EXPECT_EQ(stats.frames(), 14U);
  EXPECT_EQ(stats.erased(), 6U);
  EXPECT_DOUBLE_EQ(stats.erasure_rate_percent(), 600.0 / 14.0);
  EXPECT_EQ(stats.bursts(), 3U);
  // 6 erased frames in 3 bursts.
  EXPECT_DOUBLE_EQ(*stats.mean_burst_length(), 2.0);
  EXPECT_EQ(stats.longest_burst(), 3U);
  EXPECT_EQ(stats.bursts_of_length(1), 1U);
  EXPECT_EQ(stats.bursts_of_length(2), 1U);
  EXPECT_EQ(stats.bursts_of_length(3), 1U);
  // Gaps of 3 and 1 make 4 frames in 2 gaps.
  EXPECT_DOUBLE_EQ(*stats.mean_gap(), 2.0);
  EXPECT_EQ(*stats.shortest_gap(), 1U);
  EXPECT_EQ(stats.longest_gap(), 3U);
  EXPECT_EQ(stats.gaps_in_bin(0), 1U);  // 1
  EXPECT_EQ(stats.gaps_in_bin(1), 1U);  // 2-3
  EXPECT_EQ(stats.gaps_in_bin(2), 0U);
  // After an erased frame (6 times): erased 3 times. After a received one
  // (7 times, the last frame has no successor): erased 3 times.
  EXPECT_DOUBLE_EQ(*stats.p_erased_after_erased(), 3.0 / 6.0);
  EXPECT_DOUBLE_EQ(*stats.p_erased_after_received(), 3.0 / 7.0);
}

// The shortest gap is the least of them wherever it lies: not the first
// gap (3), nor the last (6), nor the longest; across blocks too.
TEST(BurstStats, TheShortestGapIsTheLeastWhereverItLies) {
  const std::string frames = "X...X.X......XX";
  EXPECT_EQ(stats_of(frames).shortest_gap(), 1U);
  BurstStats blocks;
  for (std::size_t at = 0; at < frames.size(); at += 4) {
    unsigned char erased[4] = {};
    const std::size_t count = std::min<std::size_t>(4, frames.size() - at);
    for (std::size_t i = 0; i < count; ++i) {
      erased[i] = frames[at + i] == 'X' ? 1 : 0;
    }
    blocks.add(erased, count);
  }
  blocks.finish();
  EXPECT_EQ(blocks.shortest_gap(), 1U);
  EXPECT_EQ(blocks.longest_gap(), 6U);
}

TEST(BurstStats, FiguresWithoutDataAreAbsentRatherThanZero) {
  const BurstStats none = stats_of("");
  EXPECT_EQ(none.frames(), 0U);
  EXPECT_DOUBLE_EQ(none.erasure_rate_percent(), 0.0);
  EXPECT_FALSE(none.mean_burst_length());
  EXPECT_FALSE(none.p_erased_after_erased());
  // One burst fills the whole pattern, so there is no second burst to bound a gap.
  const BurstStats one_burst = stats_of("XXXX");
  EXPECT_FALSE(one_burst.mean_gap());
  EXPECT_FALSE(one_burst.shortest_gap());
  // No received frame has a successor: 4 frames, less the last, less the 3 that follow an erased
  // frame, leaves a divisor of 0.
  EXPECT_FALSE(one_burst.p_erased_after_received());
  // The last erased frame has no successor, so it is 3 of 3, not 3 of 4.
  EXPECT_DOUBLE_EQ(*one_burst.p_erased_after_erased(), 1.0);
}

TEST(BurstStats, LongBurstsAreCountedByTheirOwnLength) {
  // 300 is past the 256-entry table, so these two bursts share one map entry, while the final
  // burst of 1 is counted in the table and closed only by finish.
  const BurstStats stats = stats_of(std::string(300, 'X') + "." + std::string(300, 'X') + "..X");
  EXPECT_EQ(stats.bursts_of_length(300), 2U);
  EXPECT_EQ(stats.longest_burst(), 300U);
  std::string seen;
  stats.for_each_burst_length([&](std::uint64_t length, std::uint64_t count) {
    seen += std::to_string(length) + ":" + std::to_string(count) + " ";
  });
  // The table is visited before the map, which gives the shortest length first.
  EXPECT_EQ(seen, "1:1 300:2 ");
}

TEST(BurstStats, GapsFallOnTheirPowerOfTwoBin) {
  // Gaps of 1, 3, 4, 7, 8 and 1000 frames: bins 0, 1, 2, 2, 3 and 9.
  std::string frames = "X";
  // Each gap is closed by an X, and the X already in the string opens the first one. Without it
  // the leading frames would not count as a gap.
  for (const int gap : {1, 3, 4, 7, 8, 1000}) {
    frames += std::string(static_cast<std::size_t>(gap), '.') + "X";
  }
  // The trailing received frames have no burst after them and must leave all bins unchanged.
  const BurstStats stats = stats_of(frames + "...");
  // A gap's bin is its bit width less one: 7 has 3 bits and falls in bin 2, 8 has 4 bits and falls
  // in bin 3, and 1000 has 10 bits and falls in bin 9.
  const std::uint64_t expected[] = {1, 1, 2, 1, 0, 0, 0, 0, 0, 1, 0};
  for (unsigned bin = 0; bin < std::size(expected); ++bin) {
    EXPECT_EQ(stats.gaps_in_bin(bin), expected[bin]) << bin;
  }
  EXPECT_EQ(stats.gaps(), 6U);
  EXPECT_EQ(stats.longest_gap(), 1000U);
}

TEST(BurstStats, BlocksGiveTheFiguresOfFrameByFrame) {
  std::vector<unsigned char> frames;
  for (std::size_t i = 0; i < 5000; ++i) {
    // Single losses and short bursts, a burst of 300 frames across words
    // and blocks, and a gap of 800.
    const bool lost = (i * 2654435761U) % 13 < 3 || (i / 40) % 9 == 2 || (i >= 3000 && i < 3300);
    frames.push_back(lost && (i < 3500 || i >= 4300) ? 1 : 0);
  }
  frames[0] = 1;  // a burst at the very start and one at the very end
  frames.back() = 1;
  BurstStats one_by_one;
  for (const unsigned char erased : frames) {
    one_by_one.add(erased != 0);
  }
  one_by_one.finish();
  // Blocks of 1 to 61 frames, within and across 64-frame words; of 64
  // and 1000; and the whole pattern at once.
  const auto small = [](std::size_t step) { return step * 3 % 61 + 1; };
  const auto same = [](std::size_t step) { return step; };
  // Each entry is a first block size and the rule for the next. The small sizes run 1, 4, 13, 40,
  // 60 and so on; 5000 frames at once make 78 full words and a rest of 8.
  const std::vector<std::pair<std::size_t, std::size_t (*)(std::size_t)>> schedules = {
      {1, small}, {64, same}, {1000, same}, {frames.size(), same}};
  for (const auto& [first_step, next_step] : schedules) {
    SCOPED_TRACE(::testing::Message() << "first block " << first_step);
    BurstStats blocks;
    // Words are counted from the start of each block, so every schedule cuts the bursts at other
    // frames and tests the state carried from one call to the next.
    for (std::size_t at = 0, step = first_step; at < frames.size();
         at += step, step = next_step(step)) {
      blocks.add(frames.data() + at, std::min(step, frames.size() - at));
    }
    blocks.finish();
    EXPECT_EQ(blocks.frames(), one_by_one.frames());
    EXPECT_EQ(blocks.erased(), one_by_one.erased());
    EXPECT_EQ(blocks.bursts(), one_by_one.bursts());
    EXPECT_EQ(blocks.longest_burst(), one_by_one.longest_burst());
    EXPECT_EQ(blocks.shortest_gap(), one_by_one.shortest_gap());
    // Exact equality holds for the means and probabilities because both sides divide the same
    // whole numbers.
    EXPECT_EQ(blocks.mean_gap(), one_by_one.mean_gap());
    EXPECT_EQ(blocks.longest_gap(), one_by_one.longest_gap());
    // Bins 0 to 11 reach gaps of 4095 frames, more than this pattern can hold with its burst at
    // frame 3000.
    for (unsigned bin = 0; bin < 12; ++bin) {
      EXPECT_EQ(blocks.gaps_in_bin(bin), one_by_one.gaps_in_bin(bin)) << bin;
    }
    EXPECT_EQ(blocks.p_erased_after_erased(), one_by_one.p_erased_after_erased());
    EXPECT_EQ(blocks.p_erased_after_received(), one_by_one.p_erased_after_received());
    for (std::uint64_t length = 1; length <= 300; ++length) {
      EXPECT_EQ(blocks.bursts_of_length(length), one_by_one.bursts_of_length(length)) << length;
    }
    // The partition is fed as each burst ends, so it also shows whether the bursts had the same
    // bounds in both runs.
    const GapBurstPartition& a = blocks.partition();
    const GapBurstPartition& b = one_by_one.partition();
    EXPECT_EQ(a.bursts(), b.bursts());
    EXPECT_EQ(a.isolated_losses(), b.isolated_losses());
    EXPECT_EQ(a.burst_frames(), b.burst_frames());
    EXPECT_EQ(a.burst_losses(), b.burst_losses());
    EXPECT_EQ(a.gaps(), b.gaps());
  }

  // generate's cheap count agrees too.
  BurstCount count;
  // Sizes run 1, 6, 2, 11, 27 and stay below 30. Blocks under 8 frames use only the counter's
  // single-frame loop, larger ones its eight-frame loop as well.
  for (std::size_t at = 0, step = 1; at < frames.size(); at += step, step = step * 5 % 29 + 1) {
    count.add(frames.data() + at, std::min(step, frames.size() - at));
  }
  EXPECT_EQ(count.frames(), one_by_one.frames());
  EXPECT_EQ(count.erased(), one_by_one.erased());
  EXPECT_EQ(count.bursts(), one_by_one.bursts());
}

}  // namespace
}  // namespace quarnel

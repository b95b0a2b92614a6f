/*
 * Checks the parser's fractions and refusals, then feeds parsed rates to the counting function, so
 * the rounding cases rely on parsing too.
 */
#include "pattern/erasure_rate.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

TEST(ErasureRate, ParsesPercentagesExactly) {
  struct Case {
    const char* text;
    std::uint64_t numerator;
    std::uint64_t denominator;
  };
  for (const Case& c :
       {Case{"0", 0, 100}, Case{"3", 3, 100}, Case{"12.5", 125, 1000}, Case{"100", 100, 100},
        Case{"100.00", 10000, 10000}, Case{"0.000000001", 1, 100'000'000'000}, Case{".5", 5, 1000},
        Case{"7.", 7, 100}}) {
    const auto rate = parse_erasure_rate(c.text);
    ASSERT_TRUE(rate) << c.text;
    // Compared unreduced: each decimal written, even a zero, makes the denominator ten times
    // larger, so 100.00 is 10000/10000.
    EXPECT_EQ(rate->numerator, c.numerator) << c.text;
    EXPECT_EQ(rate->denominator, c.denominator) << c.text;
  }
}

TEST(ErasureRate, RefusesWhatIsNotAPercentage) {
  // 100.000001 passes digit by digit and fails the final comparison with 100; the run of nines is
  // stopped inside the loop.
  for (const char* text : {"", ".", "101", "100.000001", "-1", "1e2", "3%", "1.2.3", " 3",
                           "0.0000000001", "99999999999999999999999"}) {
    EXPECT_FALSE(parse_erasure_rate(text)) << text;
  }
}

TEST(ErasureRate, CountsRoundHalvesUp) {
  struct Case {
    std::uint64_t frames;
    const char* percent;
    std::uint64_t erased;
  };
  // Half of UINT64_MAX is 2^63 - 0.5, which rounds up to 2^63; 24.9 % of 10 is 2.49, which rounds
  // down.
  for (const Case& c : {Case{4, "12.5", 1}, Case{10, "25", 3}, Case{10, "24.9", 2},
                        Case{1000, "3", 30}, Case{0, "50", 0}, Case{3, "0.1", 0},
                        Case{UINT64_MAX, "100", UINT64_MAX}, Case{UINT64_MAX, "50", 1ULL << 63U}}) {
    EXPECT_EQ(erased_frame_count(c.frames, *parse_erasure_rate(c.percent)), c.erased)
        << c.frames << " frames at " << c.percent << " %";
  }
}

}  // namespace
}  // namespace quarnel

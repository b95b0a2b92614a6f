#include "cli/numbers.h"

#include <cstring>
#include <string>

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
    // An ASSERT, because the lines below dereference the optional and must not run when it is
    // empty.
    ASSERT_TRUE(rate) << c.text;
    EXPECT_EQ(rate->numerator, c.numerator) << c.text;
    EXPECT_EQ(rate->denominator, c.denominator) << c.text;
  }
}

TEST(ErasureRate, RefusesWhatIsNotAPercentage) {
  // "0.0000000001" has ten decimals, one more than allowed, and the long row of nines overflows 64
  // bits. "1e2" would be 100, but rates take no exponent. "3%%" fails because only one sign is
  // removed.
  for (const char* text : {"", ".", "101", "100.000001", "-1", "1e2", "3%%", "%", "% 3", "1.2.3",
                           " 3", "0.0000000001", "99999999999999999999999"}) {
    EXPECT_FALSE(parse_erasure_rate(text)) << text;
  }
}

// netem writes a percentage with its sign: "1%" is "1".
TEST(ErasureRate, TakesAPercentSignAfterTheNumber) {
  for (const char* text : {"1%", "12.5%", "100%", "0%"}) {
    // Drops the last character, so each text in the list must end in its percent sign.
    const std::string bare(text, std::strlen(text) - 1);
    ASSERT_TRUE(parse_erasure_rate(text)) << text;
    EXPECT_EQ(parse_erasure_rate(text)->value(), parse_erasure_rate(bare)->value()) << text;
  }
}

TEST(ErasureRate, CountsRoundHalvesUp) {
  struct Case {
    std::uint64_t frames;
    const char* percent;
    std::uint64_t erased;
  };
  // 25 % of 10 is 2.5 and rounds up to 3, while 24.9 % is 2.49 and gives 2. Half of 2^64 - 1 lies
  // just below 2^63 and rounds up to it, which needs the 128-bit product.
  for (const Case& c : {Case{4, "12.5", 1}, Case{10, "25", 3}, Case{10, "24.9", 2},
                        Case{1000, "3", 30}, Case{0, "50", 0}, Case{3, "0.1", 0},
                        Case{UINT64_MAX, "100", UINT64_MAX}, Case{UINT64_MAX, "50", 1ULL << 63U}}) {
    EXPECT_EQ(erased_frame_count(c.frames, *parse_erasure_rate(c.percent)), c.erased)
        << c.frames << " frames at " << c.percent << " %";
  }
}

TEST(Count, TakesDigitsOnlyUpToTheLargest64BitNumber) {
  EXPECT_EQ(parse_count("0"), 0U);
  EXPECT_EQ(parse_count("18446744073709551615"), UINT64_MAX);
  // 18446744073709551616 is 2^64, the first count that no longer fits.
  for (const char* text : {"", "-5", "+5", " 5", "5 ", "18446744073709551616", "0x10", "1e3"}) {
    EXPECT_FALSE(parse_count(text)) << text;
  }
}

TEST(Decimal, KeepsTheExactFractionWithAnExponentWhereAllowed) {
  struct Case {
    const char* text;
    std::uint64_t numerator;
    std::uint64_t denominator;
  };
  for (const Case& c : {Case{"2.5", 25, 10}, Case{"1e3", 1000, 1}, Case{"25E-1", 25, 10},
                        Case{"9999998", 9999998, 1}, Case{"1.5e+2", 1500, 10}}) {
    const auto decimal = parse_decimal(c.text, 18, true);
    ASSERT_TRUE(decimal) << c.text;
    EXPECT_EQ(decimal->numerator, c.numerator) << c.text;
    EXPECT_EQ(decimal->denominator, c.denominator) << c.text;
  }
  EXPECT_DOUBLE_EQ(parse_decimal("2.5", 18)->value(), 2.5);
  for (const char* text : {"1e3", "e3", "1e", "1e+", "-2", "2..5", "1e99", "nan", "inf"}) {
    // "1e3" is tried with exponents off; the other texts are tried with them on, so they fail for
    // their own form. "1e99" fails on the size of its power.
    EXPECT_FALSE(parse_decimal(text, 18, std::string_view(text) != "1e3")) << text;
  }
}

}  // namespace
}  // namespace quarnel

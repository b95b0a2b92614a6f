#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "numbers/clock_ticks.h"
#include "numbers/figures.h"
#include "numbers/fraction.h"

namespace quarnel {
namespace {

// A value and the text it is printed as.
struct Printed {
  double value;
  const char* text;
};

TEST(Figure, NeverPrintsAValueThatIsNotZeroAsZero) {
  for (const Printed& c :
       {Printed{0.0, "0.000000"}, Printed{0.5, "0.500000"}, Printed{42.857142857, "42.857143"},
        Printed{1e-7, "0.000000100"}, Printed{0.0123456, "0.012346"},
        Printed{0.00123456, "0.001235"}, Printed{100.0, "100.000000"}}) {
    EXPECT_EQ(format_figure(c.value), c.text) << c.value;
  }
}

// Below 0.0001 in scientific notation, three significant digits, not a
// hundred zeros; 0, beyond a double, as a figure.
TEST(Figure, PValuesBelowATenThousandthInScientificNotation) {
  for (const Printed& c :
       {Printed{0.5, "0.500000"}, Printed{0.0001, "0.000100"}, Printed{0.0000999, "9.99e-05"},
        Printed{3.7e-130, "3.70e-130"}, Printed{4.9e-324, "4.94e-324"}, Printed{0.0, "0.000000"}}) {
    EXPECT_EQ(format_p_value(c.value), c.text) << c.value;
  }
  EXPECT_EQ(format_p_value(std::nullopt, ReportForm::json), "null");
  EXPECT_EQ(format_p_value(std::optional<double>(1e-5), ReportForm::text), "1.00e-05");
}

TEST(Fraction, DecimalsWhenTheyEndElseLowestTerms) {
  EXPECT_EQ(format_fraction(9999999, 1), "9999999");
  EXPECT_EQ(format_fraction(5, 2), "2.5");
  EXPECT_EQ(format_fraction(70, 30), "7/3");
  EXPECT_EQ(format_fraction(8, 2), "4");
}

// 100 * part is exact, so the share is rounded once: 23 of 2560 is
// 0.8984375 exactly, where part / whole * 100 lands a step below it and
// prints 0.898437.
TEST(Figure, PercentIsRoundedOnceAndNoneWithoutAWhole) {
  EXPECT_EQ(percent(23, 2560), 0.8984375);
  EXPECT_EQ(format_figure(*percent(23, 2560)), "0.898438");
  EXPECT_EQ(format_fixed(*percent(23, 160), 2), "14.38");
  EXPECT_EQ(percent(0, 7), 0.0);
  EXPECT_EQ(percent(1, 0), std::nullopt);
  EXPECT_EQ(ratio(1, 0), std::nullopt);
}

TEST(Figure, NoneIsADashInATableAndNullInJson) {
  EXPECT_EQ(format_figure(std::nullopt, ReportForm::text), "-");
  EXPECT_EQ(format_figure(std::nullopt, ReportForm::json), "null");
  EXPECT_EQ(format_figure(0.5, ReportForm::json), "0.500000");
  EXPECT_EQ(format_count(std::nullopt, ReportForm::text), "-");
  EXPECT_EQ(format_count(UINT64_MAX, ReportForm::json), "18446744073709551615");
  EXPECT_EQ(format_text(std::nullopt, ReportForm::json), "null");
  EXPECT_EQ(format_text(std::string("20.0"), ReportForm::text), "20.0");
  EXPECT_EQ(json_string("a \"b\" c\\d\n\x01"), "\"a \\\"b\\\" c\\\\d\\u000a\\u0001\"");
  EXPECT_EQ(json_string("quarnel-pattern generate --rate 3.05 like.192"),
            "\"quarnel-pattern generate --rate 3.05 like.192\"");
}

TEST(ClockTicks, WholeTicksOnlyAndNeverRounded) {
  struct Case {
    std::uint64_t numerator, denominator, rate;
    std::optional<std::uint64_t> ticks;
  };
  for (const Case& c : {Case{20, 1, 8000, 160}, Case{25, 10, 16000, 40}, Case{3, 10, 8000, {}},
                        Case{1, 3, 3000, 1}, Case{1, 3, 1000, {}}, Case{0, 1, 8000, 0},
                        Case{20, 1, 0, 0}, Case{125, 1000, 8000, 1}, Case{1, 1000, 1, {}}}) {
    const std::optional<Uint128> ticks = whole_ticks({c.numerator, c.denominator}, c.rate);
    SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator) + " ms at " +
                 std::to_string(c.rate) + " Hz");
    ASSERT_EQ(ticks.has_value(), c.ticks.has_value());
    if (ticks) {
      EXPECT_EQ(static_cast<std::uint64_t>(*ticks), *c.ticks);
    }
  }
  // The product of two 64-bit parts is kept whole.
  const std::optional<Uint128> most = whole_ticks({UINT64_MAX, 1}, 1000);
  ASSERT_TRUE(most);
  EXPECT_EQ(static_cast<std::uint64_t>(*most), UINT64_MAX);
  const std::optional<Uint128> past = whole_ticks({UINT64_MAX, 1}, 2000);
  ASSERT_TRUE(past);
  EXPECT_EQ(*past, Uint128{UINT64_MAX} * 2);
}

}  // namespace
}  // namespace quarnel

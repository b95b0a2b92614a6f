#include <gtest/gtest.h>

#include "numbers/figures.h"
#include "numbers/fraction.h"

namespace quarnel {
namespace {

TEST(Figure, NeverPrintsAValueThatIsNotZeroAsZero) {
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c :
       {Case{0.0, "0.000000"}, Case{0.5, "0.500000"}, Case{42.857142857, "42.857143"},
        Case{1e-7, "0.000000100"}, Case{0.0123456, "0.012346"}, Case{0.00123456, "0.001235"},
        Case{100.0, "100.000000"}}) {
    EXPECT_EQ(format_figure(c.value), c.text) << c.value;
  }
}

TEST(Fraction, DecimalsWhenTheyEndElseLowestTerms) {
  EXPECT_EQ(format_fraction(9999999, 1), "9999999");
  EXPECT_EQ(format_fraction(5, 2), "2.5");
  EXPECT_EQ(format_fraction(70, 30), "7/3");
  EXPECT_EQ(format_fraction(8, 2), "4");
}

}  // namespace
}  // namespace quarnel

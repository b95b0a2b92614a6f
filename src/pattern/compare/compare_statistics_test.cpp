// compare's statistics against values known in closed form or from
// tables.

#include <cmath>

#include <gtest/gtest.h>

#include "pattern/compare/distributions.h"
#include "pattern/compare/two_sample_test.h"

namespace quarnel {
namespace {

TEST(CompareStatistics, TailProbabilitiesMatchTheirClosedFormsAndTables) {
  // Two degrees of freedom: exp(-x / 2); one: erfc(sqrt(x / 2)).
  for (const double x : {0.1, 1.0, 5.0, 20.0, 80.0}) {
    EXPECT_NEAR(chi_square_upper(x, 2), std::exp(-x / 2), 1e-13 * std::exp(-x / 2) + 1e-300);
    EXPECT_NEAR(chi_square_upper(x, 1), std::erfc(std::sqrt(x / 2)), 1e-12);
  }
  // The 5 % points of the tables.
  EXPECT_NEAR(chi_square_upper(3.841459, 1), 0.05, 1e-6);
  EXPECT_NEAR(chi_square_upper(18.307038, 10), 0.05, 1e-6);
  EXPECT_NEAR(chi_square_upper(124.342113, 100), 0.05, 1e-6);
  EXPECT_NEAR(student_two_sided(2.085963, 20), 0.05, 1e-6);
  EXPECT_NEAR(student_two_sided(12.706205, 1), 0.05, 1e-6);
  EXPECT_NEAR(student_two_sided(-2.262157, 9), 0.05, 1e-6);
  // One degree of freedom is Cauchy: 1 - 2 atan(t) / pi.
  EXPECT_NEAR(student_two_sided(3.0, 1), 1 - 2 * std::atan(3.0) / M_PI, 1e-12);
  EXPECT_DOUBLE_EQ(chi_square_upper(0.0, 3), 1.0);
  EXPECT_DOUBLE_EQ(student_two_sided(0.0, 5), 1.0);
}

// Cells merge from the short end until both expected counts reach 5; the
// rest joins the last cell: here {1}, {2} and {3, 7, 9}.
TEST(CompareStatistics, TheChiSquareTableMergesItsTail) {
  const LengthCounts a = {{1, 50}, {2, 30}, {3, 20}, {9, 3}};
  const LengthCounts b = {{1, 30}, {2, 30}, {3, 40}, {7, 2}};
  const std::optional<ChiSquareTest> test = chi_square_homogeneity(a, b);
  ASSERT_TRUE(test);
  EXPECT_EQ(test->degrees, 2U);
  EXPECT_NEAR(test->statistic, 10.549219127531519, 1e-12);
  EXPECT_NEAR(test->p, std::exp(-10.549219127531519 / 2), 1e-15);
  // The same sample twice: nothing to tell them apart.
  const std::optional<ChiSquareTest> same = chi_square_homogeneity(a, a);
  ASSERT_TRUE(same);
  EXPECT_DOUBLE_EQ(same->statistic, 0.0);
  EXPECT_DOUBLE_EQ(same->p, 1.0);
  // Too few runs for two cells, or none at all.
  EXPECT_FALSE(chi_square_homogeneity({{1, 3}}, {{2, 4}}));
  EXPECT_FALSE(chi_square_homogeneity({}, b));
}

}  // namespace
}  // namespace quarnel

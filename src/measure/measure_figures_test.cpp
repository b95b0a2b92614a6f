// The spectrum under the periodic Hann window and the percentiles of the
// distance distribution, against their closed forms.

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "measure/distance_distribution.h"
#include "measure/power_spectrum.h"

namespace quarnel::measure {
namespace {

// A cosine of amplitude A at bin m (m whole cycles a frame) under the
// periodic Hann window: X[m] = A L / 4, X[m +- 1] = -A L / 8, every other
// bin 0. The symmetric window (L - 1 in the cosine) leaks into them all.
TEST(PowerSpectrum, IsTheHannWindowedCosineInThreeBins) {
  for (const std::size_t length : {160U, 320U, 441U}) {
    SCOPED_TRACE(length);
    const std::size_t m = 10;
    const double amplitude = 0.8;
    std::vector<double> frame(length);
    for (std::size_t n = 0; n < length; ++n) {
      frame[n] = amplitude * std::cos(2.0 * std::numbers::pi * static_cast<double>(m * n) /
                                      static_cast<double>(length));
    }
    PowerSpectrum spectrum(length);
    ASSERT_EQ(spectrum.bins(), length / 2 + 1);
    std::vector<double> power(spectrum.bins());
    spectrum.compute(frame, power);
    const double centre = amplitude * static_cast<double>(length) / 4.0;
    const double side = centre / 2.0;
    for (std::size_t k = 0; k < power.size(); ++k) {
      const double expected = k == m                       ? centre * centre
                              : (k + 1 == m || k == m + 1) ? side * side
                                                           : 0.0;
      EXPECT_NEAR(power[k], expected, 1e-9 * centre * centre) << k;
    }
  }
}

TEST(DistanceDistribution, GivesNearestRankPercentilesToTheThousandth) {
  DistanceDistribution distribution;
  EXPECT_FALSE(distribution.percentile(50.0));
  // 1 to 20 dB, in an order of their own: the median is the 10th value,
  // the 95th percentile the 19th, the 100th the largest.
  for (const int value : {7, 3, 20, 1, 18, 12, 5, 9, 14, 2, 16, 11, 4, 19, 6, 13, 8, 17, 10, 15}) {
    distribution.add(value);
  }
  EXPECT_EQ(distribution.count(), 20U);
  EXPECT_DOUBLE_EQ(*distribution.percentile(50.0), 10.0);
  EXPECT_DOUBLE_EQ(*distribution.percentile(95.0), 19.0);
  EXPECT_DOUBLE_EQ(*distribution.percentile(100.0), 20.0);
  EXPECT_DOUBLE_EQ(*distribution.percentile(0.0), 1.0);

  // Distances round to the nearest thousandth of a dB.
  DistanceDistribution fine;
  fine.add(6.0206);
  fine.add(6.0204);
  EXPECT_DOUBLE_EQ(*fine.percentile(50.0), 6.020);
  EXPECT_DOUBLE_EQ(*fine.percentile(95.0), 6.021);
}

}  // namespace
}  // namespace quarnel::measure

// Whether two samples of run lengths come from one distribution: the
// chi-square test of homogeneity on a 2 x K table of length cells. The
// cells are single lengths from the shortest up, each merged with the
// next until both of its expected counts are at least 5 (the usual
// condition for the chi-square approximation); what is left at the long
// end joins the last cell. K - 1 degrees of freedom.
#pragma once

#include <cstddef>
#include <optional>

#include "pattern/compare/pattern_figures.h"

namespace quarnel {

struct ChiSquareTest {
  double statistic = 0.0;
  std::size_t degrees = 0;
  double p = 1.0;
};

// None when the samples make fewer than two cells.
[[nodiscard]] std::optional<ChiSquareTest> chi_square_homogeneity(const LengthCounts& a,
                                                                  const LengthCounts& b);

}  // namespace quarnel

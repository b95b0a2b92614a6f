/*
 * Tests whether two tables of run lengths could share one distribution. It walks both sorted maps
 * together, gathers their counts into cells large enough for the chi-square approximation, then
 * sums the squared deviations from the counts expected if both samples had the same proportions.
 * The p-value comes from chi_square_upper.
 */
#include "pattern/compare/two_sample_test.h"

#include <vector>

#include "pattern/compare/distributions.h"

namespace quarnel {

std::optional<ChiSquareTest> chi_square_homogeneity(const LengthCounts& a, const LengthCounts& b) {
  double total_a = 0.0;
  double total_b = 0.0;
  for (const auto& [length, count] : a) {
    total_a += static_cast<double>(count);
  }
  for (const auto& [length, count] : b) {
    total_b += static_cast<double>(count);
  }
  const double total = total_a + total_b;
  // Two empty samples would make the shares 0 / 0, and one empty sample has nothing to compare.
  if (total_a == 0.0 || total_b == 0.0) {
    return std::nullopt;
  }
  const double share_a = total_a / total;
  const double share_b = total_b / total;
  constexpr double SMALLEST_EXPECTED = 5.0;
  struct Cell {
    double a = 0.0;
    double b = 0.0;
  };
  std::vector<Cell> cells;
  Cell open;
  auto ia = a.begin();
  auto ib = b.begin();
  while (ia != a.end() || ib != b.end()) {
    // The smaller length goes first, and equal lengths are taken from both maps in the same step,
    // so each pass covers one length.
    const bool take_a = ib == b.end() || (ia != a.end() && ia->first <= ib->first);
    const bool take_b = ia == a.end() || (ib != b.end() && ib->first <= ia->first);
    if (take_a) {
      open.a += static_cast<double>(ia->second);
      ++ia;
    }
    if (take_b) {
      open.b += static_cast<double>(ib->second);
      ++ib;
    }
    const double row = open.a + open.b;
    // With equal shares a cell closes once it holds 10 runs, 5 expected on each side.
    if (row * share_a >= SMALLEST_EXPECTED && row * share_b >= SMALLEST_EXPECTED) {
      cells.push_back(open);
      open = {};
    }
  }
  // A leftover of 3 and 2 runs after a last cell of 20 and 40 makes that cell 23 and 42, so no run
  // is dropped.
  if (open.a + open.b > 0.0) {
    if (cells.empty()) {
      cells.push_back(open);
    } else {
      cells.back().a += open.a;
      cells.back().b += open.b;
    }
  }
  if (cells.size() < 2) {
    return std::nullopt;
  }
  ChiSquareTest test;
  for (const Cell& cell : cells) {
    const double row = cell.a + cell.b;
    const double expected_a = row * share_a;
    const double expected_b = row * share_b;
    test.statistic += (cell.a - expected_a) * (cell.a - expected_a) / expected_a +
                      (cell.b - expected_b) * (cell.b - expected_b) / expected_b;
  }
  test.degrees = cells.size() - 1;
  test.p = chi_square_upper(test.statistic, static_cast<double>(test.degrees));
  return test;
}

}  // namespace quarnel

#include "measure/mean_interval.h"

#include <cmath>

#include "pattern/compare/distributions.h"

namespace quarnel::measure {

void MeanInterval::merge(const MeanInterval& other) noexcept {
  if (other.count_ == 0) {
    return;
  }
  const double n = static_cast<double>(count_);
  const double m = static_cast<double>(other.count_);
  const double delta = other.mean_ - mean_;
  count_ += other.count_;
  sum_ += other.sum_;
  const double total = static_cast<double>(count_);
  mean_ += delta * m / total;
  squares_ += other.squares_ + delta * delta * n * m / total;
}

std::optional<double> MeanInterval::standard_error() const noexcept {
  if (count_ < 2) {
    return std::nullopt;
  }
  const double n = static_cast<double>(count_);
  // Rounding can leave a set of equal values a hair below zero.
  const double variance = squares_ > 0.0 ? squares_ / (n - 1.0) : 0.0;
  return std::sqrt(variance / n);
}

std::optional<double> MeanInterval::half_width_95() const noexcept {
  const std::optional<double> error = standard_error();
  if (!error) {
    return std::nullopt;
  }
  return student_quantile_95(static_cast<double>(count_ - 1)) * *error;
}

double student_quantile_95(double degrees) noexcept {
  // The two-sided tail falls as t grows: bisect between the normal
  // quantile (below every t quantile) and one above the quantile for one
  // degree of freedom, to far below the thousandth the reports print.
  double low = 1.959;
  double high = 12.71;
  for (int step = 0; step < 60; ++step) {
    const double middle = 0.5 * (low + high);
    if (student_two_sided(middle, degrees) > 0.05) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return 0.5 * (low + high);
}

}  // namespace quarnel::measure

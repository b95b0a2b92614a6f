// The mean of a set of frame figures with its sampling error: the count,
// the mean and the sum of squared deviations, gathered one value at a
// time (Welford's update, which keeps its precision over millions of
// frames) and merged across sets (Chan, Golub and LeVeque's pairwise
// update), so that the figures of the whole call come from those of its
// classes.
#pragma once

#include <cstdint>
#include <optional>

namespace quarnel::measure {

class MeanInterval {
 public:
  void add(double value) noexcept {
    ++count_;
    sum_ += value;
    const double delta = value - mean_;
    mean_ += delta / static_cast<double>(count_);
    squares_ += delta * (value - mean_);
  }
  void merge(const MeanInterval& other) noexcept;

  [[nodiscard]] std::uint64_t count() const noexcept { return count_; }
  [[nodiscard]] std::optional<double> mean() const noexcept {
    return count_ == 0 ? std::nullopt : std::optional<double>(sum_ / static_cast<double>(count_));
  }
  // The standard error of the mean, the values taken as independent
  // draws: s / sqrt(n), with the sample variance s^2 (n - 1 in its
  // denominator); none below two values.
  [[nodiscard]] std::optional<double> standard_error() const noexcept;
  // The half-width of the 95 % confidence interval of the mean: Student's
  // t quantile for n - 1 degrees of freedom times the standard error;
  // none below two values.
  [[nodiscard]] std::optional<double> half_width_95() const noexcept;

 private:
  std::uint64_t count_ = 0;
  double sum_ = 0.0;   // the mean the reports print: the sum over the count
  double mean_ = 0.0;  // Welford's running mean, for the squares
  double squares_ = 0.0;
};

// t such that P(|T| >= t) = 0.05 for Student's t with `degrees` degrees of
// freedom (12.706 for 1, 1.960 in the limit).
[[nodiscard]] double student_quantile_95(double degrees) noexcept;

}  // namespace quarnel::measure

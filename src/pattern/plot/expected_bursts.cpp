/*
 * Evaluates the expected numbers of bursts and gaps under independent loss directly from the
 * formulas, without state. Lengths that cannot occur give 0, and gaps are summed over a range of
 * lengths, by a loop when it is short and in closed form when it is wide.
 */
#include "pattern/plot/expected_bursts.h"

#include <algorithm>
#include <cmath>

namespace quarnel {

double expected_bursts_of_length(std::uint64_t frames, double rate, std::uint64_t length) noexcept {
  if (length == 0 || length > frames) {
    return 0.0;
  }
  const double n = static_cast<double>(frames);
  const double k = static_cast<double>(length);
  const double run = std::pow(rate, k);
  // A burst that fills the pattern has no received neighbour, and the general formula would count
  // -1 inner positions.
  if (length == frames) {
    return run;
  }
  const double q = 1.0 - rate;
  // For n = 3, k = 1 and rate 0.5 this is 0.5 + 0.125 = 0.625.
  return 2.0 * run * q + (n - k - 1.0) * run * q * q;
}

double expected_bursts(std::uint64_t frames, double rate) noexcept {
  if (frames == 0) {
    return 0.0;
  }
  return rate + static_cast<double>(frames - 1) * (1.0 - rate) * rate;
}

double expected_gaps(std::uint64_t frames, double rate, std::uint64_t shortest,
                     std::uint64_t longest) noexcept {
  if (frames < 3 || rate <= 0.0 || rate >= 1.0) {
    return 0.0;
  }
  shortest = std::max<std::uint64_t>(shortest, 1);
  // The test for fewer than 3 frames above keeps this unsigned subtraction from wrapping.
  longest = std::min(longest, frames - 2);
  if (shortest > longest) {
    return 0.0;
  }
  // Long double: the sums below subtract nearly equal terms when the rate
  // is small.
  const long double p = rate;
  const long double q = 1.0L - p;
  const long double before = static_cast<long double>(frames - 1);  // n - 1
  const std::uint64_t lengths = longest - shortest + 1;
  long double sum = 0;
  if (lengths <= 4096) {
    long double power = std::pow(q, static_cast<long double>(shortest));
    for (std::uint64_t g = shortest; g <= longest; ++g) {
      sum += (before - static_cast<long double>(g)) * power;
      power *= q;
    }
  } else {
    // sum of q^g and of g q^g over the lengths, in closed form.
    const long double m = static_cast<long double>(lengths);
    const long double a = static_cast<long double>(shortest);
    const long double qa = std::pow(q, a);
    const long double qm = std::pow(q, m);
    const long double powers = qa * (1.0L - qm) / p;
    // With g = a + j, the sum of g q^g splits into a times the sum of q^j plus the sum of j q^j,
    // both scaled by q^a.
    const long double indexed =
        qa *
        (a * (1.0L - qm) / p + q * (1.0L - m * std::pow(q, m - 1.0L) + (m - 1.0L) * qm) / (p * p));
    sum = before * powers - indexed;
  }
  return static_cast<double>(p * p * sum);
}

}  // namespace quarnel

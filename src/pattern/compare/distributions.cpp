#include "pattern/compare/distributions.h"

#include <cmath>

namespace quarnel {

namespace {

constexpr int MAX_TERMS = 10000;
constexpr double EPSILON = 1e-15;
constexpr double TINY = 1e-300;

// The regularized lower incomplete gamma P(a, x) by its series, for
// x < a + 1.
double gamma_series(double a, double x) {
  double term = 1.0 / a;
  double sum = term;
  for (int n = 1; n < MAX_TERMS; ++n) {
    term *= x / (a + n);
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * EPSILON) {
      break;
    }
  }
  return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// One step of the modified Lentz method for a continued fraction
// b0 + a1 / (b1 + a2 / (b2 + ...)): takes the term's a and b into the
// running c and d, keeping both away from zero, and returns the factor by
// which the step changes the value.
double lentz_step(double an, double bn, double& c, double& d) {
  d = an * d + bn;
  d = std::fabs(d) < TINY ? TINY : d;
  c = bn + an / c;
  c = std::fabs(c) < TINY ? TINY : c;
  d = 1.0 / d;
  return d * c;
}

// The regularized upper incomplete gamma Q(a, x) by its continued
// fraction (modified Lentz), for x >= a + 1.
double gamma_fraction(double a, double x) {
  double b = x + 1.0 - a;
  double c = 1.0 / TINY;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < MAX_TERMS; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    const double delta = lentz_step(an, b, c, d);
    h *= delta;
    if (std::fabs(delta - 1.0) < EPSILON) {
      break;
    }
  }
  return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

// The continued fraction of the regularized incomplete beta I_x(a, b).
double beta_fraction(double a, double b, double x) {
  const double qab = a + b;
  const double qap = a + 1.0;
  const double qam = a - 1.0;
  double c = 1.0;
  double d = 1.0 - qab * x / qap;
  d = std::fabs(d) < TINY ? TINY : d;
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m < MAX_TERMS; ++m) {
    const int m2 = 2 * m;
    h *= lentz_step(m * (b - m) * x / ((qam + m2) * (a + m2)), 1.0, c, d);
    const double delta = lentz_step(-(a + m) * (qab + m) * x / ((a + m2) * (qap + m2)), 1.0, c, d);
    h *= delta;
    if (std::fabs(delta - 1.0) < EPSILON) {
      break;
    }
  }
  return h;
}

double incomplete_beta(double a, double b, double x) {
  if (x <= 0.0) {
    return 0.0;
  }
  if (x >= 1.0) {
    return 1.0;
  }
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                a * std::log(x) + b * std::log(1.0 - x));
  if (x < (a + 1.0) / (a + b + 2.0)) {
    return front * beta_fraction(a, b, x) / a;
  }
  return 1.0 - front * beta_fraction(b, a, 1.0 - x) / b;
}

}  // namespace

double chi_square_upper(double x, double degrees) {
  if (!(x > 0.0)) {
    return 1.0;
  }
  const double a = degrees / 2;
  const double half = x / 2;
  return half < a + 1.0 ? 1.0 - gamma_series(a, half) : gamma_fraction(a, half);
}

double student_two_sided(double t, double degrees) {
  if (!std::isfinite(t)) {
    return 0.0;
  }
  return incomplete_beta(degrees / 2, 0.5, degrees / (degrees + t * t));
}

}  // namespace quarnel

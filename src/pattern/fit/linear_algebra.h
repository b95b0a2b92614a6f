// The little linear algebra the fits need: a chain model has at most five
// parameters, so plain methods on small dense matrices serve.
#pragma once

#include <vector>

namespace quarnel {

using Matrix = std::vector<std::vector<double>>;

// The eigenvalues and eigenvectors (columns) of a symmetric matrix, by
// Jacobi rotations.
void symmetric_eigen(Matrix a, std::vector<double>& values, Matrix& vectors);

// A direction of the parameters along which the likelihood, scaled to
// each parameter's own information, curves by less than this does not
// tell them apart.
inline constexpr double FLAT = 1e-6;

// The variances of the parameters from their information matrix, NaN for
// a parameter that the pattern does not tell apart from others: the
// information is scaled to a unit diagonal, its flat directions dropped
// (a pseudo-inverse), and a parameter with a share of a flat direction has
// no variance.
[[nodiscard]] std::vector<double> variances(const Matrix& information);

// The Newton step of a log-likelihood from its slope and its information
// (minus its curvature), in coordinates scaled to the information's unit
// diagonal, each direction of the curvature's eigenvectors apart: where
// it curves down (by more than FLAT), the Newton step, promising (slope
// along it)^2 / (2 curvature); where it is flat or curves up, where no
// quadratic has a top, one unit along the slope (a standard error of
// the parameters as the diagonal has it), promising the slope along it.
// A parameter without information is not moved.
struct NewtonStep {
  std::vector<double> step;  // in the parameters' own units
  double gain = 0.0;         // the gain in log-likelihood it promises
};

[[nodiscard]] NewtonStep newton_step(const Matrix& information, const std::vector<double>& slope);

}  // namespace quarnel

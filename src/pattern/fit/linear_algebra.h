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

}  // namespace quarnel

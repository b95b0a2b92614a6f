#include "pattern/fit/linear_algebra.h"

#include <cmath>
#include <limits>

namespace quarnel {

void symmetric_eigen(Matrix a, std::vector<double>& values, Matrix& vectors) {
  const std::size_t n = a.size();
  vectors.assign(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    vectors[i][i] = 1.0;
  }
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0;
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = p + 1; q < n; ++q) {
        off += a[p][q] * a[p][q];
      }
    }
    if (off < 1e-30) {
      break;
    }
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = p + 1; q < n; ++q) {
        if (a[p][q] == 0.0) {
          continue;
        }
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        const double t =
            (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1);
        const double s = t * c;
        for (std::size_t k = 0; k < n; ++k) {
          const double akp = a[k][p];
          const double akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (std::size_t k = 0; k < n; ++k) {
          const double apk = a[p][k];
          const double aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (std::size_t k = 0; k < n; ++k) {
          const double vkp = vectors[k][p];
          const double vkq = vectors[k][q];
          vectors[k][p] = c * vkp - s * vkq;
          vectors[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
  values.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    values[i] = a[i][i];
  }
}

std::vector<double> variances(const Matrix& information) {
  const std::size_t n = information.size();
  std::vector<double> result(n, std::numeric_limits<double>::quiet_NaN());
  std::vector<double> scale(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!(information[i][i] > 0.0)) {
      return result;
    }
    scale[i] = 1 / std::sqrt(information[i][i]);
  }
  Matrix scaled(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      scaled[i][j] = information[i][j] * scale[i] * scale[j];
    }
  }
  std::vector<double> values;
  Matrix vectors;
  symmetric_eigen(scaled, values, vectors);
  for (std::size_t i = 0; i < n; ++i) {
    double variance = 0.0;
    double flat_share = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double v = vectors[i][k];
      if (values[k] > FLAT) {
        variance += v * v / values[k];
      } else {
        flat_share += v * v;
      }
    }
    if (flat_share < 1e-3) {
      result[i] = variance * scale[i] * scale[i];
    }
  }
  return result;
}

NewtonStep newton_step(const Matrix& information, const std::vector<double>& slope) {
  const std::size_t n = information.size();
  NewtonStep result{std::vector<double>(n, 0.0), 0.0};
  std::vector<std::size_t> index;  // the parameters with information
  for (std::size_t i = 0; i < n; ++i) {
    if (information[i][i] != 0.0 && std::isfinite(information[i][i])) {
      index.push_back(i);
    }
  }
  const std::size_t m = index.size();
  std::vector<double> scale(m);
  for (std::size_t r = 0; r < m; ++r) {
    scale[r] = 1 / std::sqrt(std::fabs(information[index[r]][index[r]]));
  }
  Matrix scaled(m, std::vector<double>(m));
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t c = 0; c < m; ++c) {
      scaled[r][c] = information[index[r]][index[c]] * scale[r] * scale[c];
    }
  }
  std::vector<double> values;
  Matrix vectors;
  symmetric_eigen(scaled, values, vectors);
  for (std::size_t k = 0; k < m; ++k) {
    double along = 0.0;  // the slope along direction k, scaled
    for (std::size_t r = 0; r < m; ++r) {
      along += vectors[r][k] * scale[r] * slope[index[r]];
    }
    double length = 0.0;
    if (values[k] > FLAT) {
      length = along / values[k];
      result.gain += along * along / (2 * values[k]);
    } else {
      length = along > 0.0 ? 1.0 : along < 0.0 ? -1.0 : 0.0;
      result.gain += std::fabs(along);
    }
    for (std::size_t r = 0; r < m; ++r) {
      result.step[index[r]] += vectors[r][k] * length * scale[r];
    }
  }
  return result;
}

}  // namespace quarnel

#include "pattern/fit/hidden_chain.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quarnel {

namespace {

Matrix2 multiply(const Matrix2& a, const Matrix2& b) noexcept {
  Matrix2 c{};
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t j = 0; j < 2; ++j) {
      c[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j];
    }
  }
  return c;
}

Matrix2 add(const Matrix2& a, const Matrix2& b) noexcept {
  return {{{a[0][0] + b[0][0], a[0][1] + b[0][1]}, {a[1][0] + b[1][0], a[1][1] + b[1][1]}}};
}

Vector2 times(const Vector2& v, const Matrix2& m) noexcept {
  return {v[0] * m[0][0] + v[1] * m[1][0], v[0] * m[0][1] + v[1] * m[1][1]};
}

// The one entry (i, j) of m, the rest 0: the moves from i to j alone.
Matrix2 entry(const Matrix2& m, std::size_t i, std::size_t j) noexcept {
  Matrix2 e{};
  e[i][j] = m[i][j];
  return e;
}

// m steps within a run: the product W^m, scaled by e^log_scale, and for
// each move (i, j) within the run the sum over the paths of the times it
// is taken, in the same scale.
struct Steps {
  Matrix2 product{{{1.0, 0.0}, {0.0, 1.0}}};
  double log_scale = 0.0;
  std::array<Matrix2, 4> moves{};  // index i * 2 + j
};

void rescale(Steps& s) noexcept {
  double largest = 0.0;
  for (const auto& row : s.product) {
    for (const double x : row) {
      largest = std::max(largest, x);
    }
  }
  if (largest == 0.0) {
    s.log_scale = -std::numeric_limits<double>::infinity();
    return;
  }
  const double inverse = 1.0 / largest;
  for (auto& row : s.product) {
    for (double& x : row) {
      x *= inverse;
    }
  }
  for (Matrix2& m : s.moves) {
    for (auto& row : m) {
      for (double& x : row) {
        x *= inverse;
      }
    }
  }
  s.log_scale += std::log(largest);
}

Steps compose(const Steps& a, const Steps& b) noexcept {
  Steps c;
  c.product = multiply(a.product, b.product);
  for (std::size_t s = 0; s < 4; ++s) {
    c.moves[s] = add(multiply(a.moves[s], b.product), multiply(a.product, b.moves[s]));
  }
  c.log_scale = a.log_scale + b.log_scale;
  rescale(c);
  return c;
}

// W^m for any m from the powers W^(2^k).
class StepPowers {
 public:
  explicit StepPowers(const Matrix2& within) {
    Steps one;
    one.product = within;
    for (std::size_t s = 0; s < 4; ++s) {
      one.moves[s] = entry(within, s / 2, s % 2);
    }
    rescale(one);
    powers_.push_back(one);
  }

  Steps of(std::uint64_t m) {
    Steps result;
    for (std::size_t bit = 0; m != 0; ++bit, m >>= 1U) {
      while (powers_.size() <= bit) {
        powers_.push_back(compose(powers_.back(), powers_.back()));
      }
      if ((m & 1U) != 0) {
        result = compose(result, powers_[bit]);
      }
    }
    return result;
  }

 private:
  std::vector<Steps> powers_;
};

// A whole run entered from a frame of the other kind: the move into it,
// then its steps. `into` holds the moves across (from the other kind into
// this one), `within` the moves inside the run.
struct RunBlock {
  Matrix2 product;
  double log_scale;
  std::array<Matrix2, 4> into;
  std::array<Matrix2, 4> within;
};

// The run blocks of one kind of run, for each of its distinct lengths.
class RunTable {
 public:
  RunTable(const std::set<std::uint64_t>& lengths, const Matrix2& across, const Matrix2& within)
      : powers_(within) {
    lengths_.assign(lengths.begin(), lengths.end());
    blocks_.reserve(lengths_.size());
    Steps steps;
    std::uint64_t at = 0;  // steps within the run so far
    for (const std::uint64_t length : lengths_) {
      steps = compose(steps, powers_.of(length - 1 - at));
      at = length - 1;
      RunBlock block;
      block.product = multiply(across, steps.product);
      block.log_scale = steps.log_scale;
      for (std::size_t s = 0; s < 4; ++s) {
        block.into[s] = multiply(entry(across, s / 2, s % 2), steps.product);
        block.within[s] = multiply(across, steps.moves[s]);
      }
      blocks_.push_back(block);
      if (length < DIRECT) {
        if (direct_.size() <= length) {
          direct_.resize(static_cast<std::size_t>(length) + 1, 0);
        }
        direct_[static_cast<std::size_t>(length)] = static_cast<std::uint32_t>(blocks_.size() - 1);
      }
    }
  }

  [[nodiscard]] const RunBlock& of(std::uint64_t length) const noexcept {
    if (length < direct_.size()) {
      return blocks_[direct_[static_cast<std::size_t>(length)]];
    }
    const auto at = std::lower_bound(lengths_.begin(), lengths_.end(), length);
    return blocks_[static_cast<std::size_t>(at - lengths_.begin())];
  }

  // The steps of a run without a move into it: the pattern's first.
  [[nodiscard]] Steps first(std::uint64_t length) { return powers_.of(length - 1); }

 private:
  static constexpr std::uint64_t DIRECT = 1U << 16U;
  StepPowers powers_;
  std::vector<std::uint64_t> lengths_;
  std::vector<RunBlock> blocks_;
  std::vector<std::uint32_t> direct_;
};

}  // namespace

std::array<Vector2, 2> stationary_start(const std::array<std::array<Matrix2, 2>, 2>& move) {
  // pi (P - I) = 0 with the sum of pi 1, over the four (seen, hidden)
  // pairs: Gaussian elimination with partial pivoting.
  double a[4][5] = {};
  for (std::size_t to = 0; to < 4; ++to) {
    for (std::size_t from = 0; from < 4; ++from) {
      a[to][from] = move[from / 2][to / 2][from % 2][to % 2] - (from == to ? 1.0 : 0.0);
    }
  }
  for (std::size_t from = 0; from < 4; ++from) {
    a[3][from] = 1.0;
  }
  a[3][4] = 1.0;
  for (std::size_t col = 0; col < 4; ++col) {
    std::size_t pivot = col;
    for (std::size_t row = col + 1; row < 4; ++row) {
      if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) {
        pivot = row;
      }
    }
    std::swap(a[col], a[pivot]);
    if (a[col][col] == 0.0) {
      continue;
    }
    for (std::size_t row = 0; row < 4; ++row) {
      if (row != col) {
        const double f = a[row][col] / a[col][col];
        for (std::size_t k = col; k < 5; ++k) {
          a[row][k] -= f * a[col][k];
        }
      }
    }
  }
  std::array<Vector2, 2> start{};
  for (std::size_t k = 0; k < 4; ++k) {
    const double p = a[k][k] == 0.0 ? 0.0 : a[k][4] / a[k][k];
    start[k / 2][k % 2] = std::max(p, 0.0);
  }
  return start;
}

ChainPass run_chain(const HiddenChain& chain, const FrameRuns& runs, bool counts) {
  ChainPass pass;
  if (runs.frames() == 0) {
    return pass;
  }
  RunTable table[2] = {
      RunTable(runs.lengths(0), chain.move[1][0], chain.move[0][0]),
      RunTable(runs.lengths(1), chain.move[0][1], chain.move[1][1]),
  };
  // expected[m]: the expected count so far of move m (index from * 8 + to
  // * 4 + i * 2 + j), per current state. A move the chain cannot make is
  // never expected, so only the others are carried.
  std::array<Vector2, 16> expected{};
  std::array<std::size_t, 16> active{};
  std::size_t active_count = 0;
  for (std::size_t m = 0; m < 16; ++m) {
    if (chain.move[m / 8][m / 4 % 2][m / 2 % 2][m % 2] > 0.0) {
      active[active_count++] = m;
    }
  }
  Vector2 alpha{};
  // The forward vector is e^log_likelihood times alpha: rescaled only when
  // its sum leaves [SMALL, 1 / SMALL], since each run's matrix is scaled
  // to a largest entry of 1 and moves it by little.
  constexpr double SMALL = 1e-100;
  double log_likelihood = 0.0;
  bool impossible = false;
  const auto rescale_now = [&]() {
    const double sum = alpha[0] + alpha[1];
    if (!(sum > 0.0) || !std::isfinite(sum)) {
      impossible = true;
      alpha = {0.5, 0.5};
      return;
    }
    log_likelihood += std::log(sum);
    const double inverse = 1.0 / sum;
    alpha = {alpha[0] * inverse, alpha[1] * inverse};
    for (std::size_t k = 0; k < active_count; ++k) {
      Vector2& v = expected[active[k]];
      v = {v[0] * inverse, v[1] * inverse};
    }
  };
  bool first = true;
  pass.read = runs.for_each([&](bool erased, std::uint64_t length) {
    const std::size_t seen = erased ? 1 : 0;
    double log_scale = 0.0;
    if (first) {
      first = false;
      const Steps steps = table[seen].first(length);
      const Vector2& start = chain.start[seen];
      alpha = times(start, steps.product);
      if (counts) {
        for (std::size_t s = 0; s < 4; ++s) {
          expected[seen * 8 + seen * 4 + s] = times(start, steps.moves[s]);
        }
      }
      log_scale = steps.log_scale;
    } else {
      const RunBlock& block = table[seen].of(length);
      if (counts) {
        for (std::size_t k = 0; k < active_count; ++k) {
          Vector2& v = expected[active[k]];
          v = times(v, block.product);
        }
        const std::size_t into = (1 - seen) * 8 + seen * 4;
        const std::size_t within = seen * 8 + seen * 4;
        for (std::size_t s = 0; s < 4; ++s) {
          const Vector2 add_into = times(alpha, block.into[s]);
          expected[into + s] = {expected[into + s][0] + add_into[0],
                                expected[into + s][1] + add_into[1]};
          const Vector2 add_within = times(alpha, block.within[s]);
          expected[within + s] = {expected[within + s][0] + add_within[0],
                                  expected[within + s][1] + add_within[1]};
        }
      }
      alpha = times(alpha, block.product);
      log_scale = block.log_scale;
    }
    if (!std::isfinite(log_scale)) {
      impossible = true;
    }
    log_likelihood += log_scale;
    const double sum = alpha[0] + alpha[1];
    if (!(sum >= SMALL && sum <= 1 / SMALL)) {
      rescale_now();
    }
  });
  rescale_now();
  pass.log_likelihood = impossible ? -std::numeric_limits<double>::infinity() : log_likelihood;
  if (counts) {
    for (std::size_t m = 0; m < 16; ++m) {
      pass.counts[m / 8][m / 4 % 2][m / 2 % 2][m % 2] = expected[m][0] + expected[m][1];
    }
  }
  return pass;
}

}  // namespace quarnel

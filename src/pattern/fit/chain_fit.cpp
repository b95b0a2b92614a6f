#include "pattern/fit/chain_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "pattern/fit/linear_algebra.h"

namespace quarnel {

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// A probability this close to 0 or 1 is at its bound: the likelihood has
// no maximum with zero slope there, and the sums would lose the
// curvature in rounding.
constexpr double AT_BOUND = 1e-6;

struct Climb {
  ChainParameters theta{};
  ChainParameters next{};  // the maximisation step from theta
  double log_likelihood = -std::numeric_limits<double>::infinity();  // of theta
  double last_gain = std::numeric_limits<double>::infinity();
  double gain_ratio = 0.0;
  int iterations = 0;
  bool started = false;
  bool stuck = false;  // no step from theta gains, or the pattern is impossible from it
  bool converged = false;
  bool read = true;
};

// One expectation pass at `theta` and the maximisation step from it.
struct Step {
  double log_likelihood;
  ChainParameters next;
  bool read;
};

Step step(const ChainModel& model, const FrameRuns& runs, const ChainParameters& theta) {
  const ChainPass pass = run_chain(model.chain(theta), runs, true);
  Step s{pass.log_likelihood, theta, pass.read};
  model.maximise(pass.counts, s.next);
  return s;
}

// theta0 - 2 a r + a^2 v, from two steps theta0 -> theta1 -> theta2 with
// r = theta1 - theta0, v = theta2 - 2 theta1 + theta0.
ChainParameters extrapolate(const ChainParameters& t0, const ChainParameters& t1,
                            const ChainParameters& t2, double a, std::size_t n) {
  ChainParameters t = t0;
  for (std::size_t k = 0; k < n; ++k) {
    const double r = t1[k] - t0[k];
    const double v = t2[k] - 2 * t1[k] + t0[k];
    t[k] = t0[k] - 2 * a * r + a * a * v;
  }
  return t;
}

// Halvings of a maximisation step that loses likelihood, each way, before
// the climb stops.
constexpr int MAX_HALVINGS = 12;

// Up to `passes` more expectation passes, or to convergence. A cycle takes
// the maximisation step from theta0 to theta1 and, from the pass at
// theta1, the squared extrapolation (SQUAREM, Varadhan and Roland): a jump
// along theta0 -> theta1 -> theta2 of a length set by how they bend, kept
// inside the model's ranges, taken when it is more likely than theta1.
// The maximisation step leaves out the first frame's term, so on a short
// pattern it can lose likelihood (a pattern that starts with its only
// burst: the moves say the chain never enters it, the first frame says it
// does); then shorter steps along its line are tried, forwards and (where
// the first frame's term outweighs the moves) backwards. The climb so
// never takes a point less likely than the one it is at, and never ends
// less likely than it started.
void climb(const ChainModel& model, const FrameRuns& runs, Climb& c, int passes) {
  const std::size_t n = model.parameters;
  const int until = c.iterations + passes;
  const auto pass = [&](const ChainParameters& theta, Step& s) {
    s = step(model, runs, theta);
    ++c.iterations;
    if (!s.read) {
      c.read = false;
      c.converged = true;
    }
    return s.read;
  };
  const auto take = [&](const ChainParameters& theta, const Step& s) {
    c.theta = theta;
    c.next = s.next;
    c.log_likelihood = s.log_likelihood;
  };
  Step s{};
  if (!c.started) {
    if (!pass(c.theta, s)) {
      return;
    }
    c.started = true;
    take(c.theta, s);
  }
  while (c.iterations < until && !c.converged && !c.stuck) {
    const ChainParameters t0 = c.theta;
    const ChainParameters t1 = c.next;
    const double before = c.log_likelihood;
    Step second{};
    if (!pass(t1, second)) {
      return;
    }
    if (!std::isfinite(before)) {
      // A start the pattern is impossible from: the step is all there is.
      take(t1, second);
      c.stuck = !std::isfinite(second.log_likelihood);
      continue;
    }
    if (!(second.log_likelihood >= before)) {
      if (c.iterations >= 3 && second.log_likelihood > before - LOG_LIKELIHOOD_TOLERANCE) {
        c.converged = true;  // at the maximum, to the precision of the sums
        return;
      }
      bool gained = false;
      double t = 1.0;
      for (int halving = 0; halving < 2 * MAX_HALVINGS && !gained; ++halving) {
        t = halving % 2 == 0 ? std::fabs(t) / 2 : -t;
        ChainParameters shorter = t0;
        for (std::size_t k = 0; k < n; ++k) {
          shorter[k] = t0[k] + t * (t1[k] - t0[k]);
        }
        if (!model.possible(shorter)) {
          continue;
        }
        Step tried{};
        if (!pass(shorter, tried)) {
          return;
        }
        if (tried.log_likelihood > before) {
          take(shorter, tried);
          gained = true;
        }
      }
      // No step along the maximisation's line gains, either way: the
      // climb ends where it is, at the most likely point of that line.
      // Nor does it stop short of that by more than the tolerance when
      // what the shorter step gained is below it.
      c.last_gain = gained ? c.log_likelihood - before : 0.0;
      c.stuck = !gained;
      c.converged = !gained || c.last_gain < LOG_LIKELIHOOD_TOLERANCE;
      continue;
    }
    const double gain = second.log_likelihood - before;
    if (gain <= 0.0 && c.iterations >= 3) {
      c.converged = true;  // no gain left at the precision of the sums
      return;
    }
    c.gain_ratio = c.last_gain > 0.0 && std::isfinite(c.last_gain)
                       ? std::min(std::max(gain / c.last_gain, 0.0), 1.0 - 1e-9)
                       : 0.0;
    c.last_gain = gain;
    const double to_come = gain * c.gain_ratio / (1.0 - c.gain_ratio);
    take(t1, second);
    if (c.iterations >= 3 && gain < LOG_LIKELIHOOD_TOLERANCE &&
        to_come < LOG_LIKELIHOOD_TOLERANCE) {
      c.converged = true;
      return;
    }
    const ChainParameters t2 = second.next;
    double r2 = 0.0;
    double v2 = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double r = t1[k] - t0[k];
      const double v = t2[k] - 2 * t1[k] + t0[k];
      r2 += r * r;
      v2 += v * v;
    }
    double a = v2 > 0.0 ? -std::sqrt(r2 / v2) : -1.0;
    a = std::min(a, -1.0);
    ChainParameters jump = extrapolate(t0, t1, t2, a, n);
    for (int shrink = 0; shrink < 30 && !model.possible(jump); ++shrink) {
      a = (a - 1.0) / 2;
      jump = extrapolate(t0, t1, t2, a, n);
    }
    if (!model.possible(jump) || a == -1.0 || c.iterations >= until) {
      continue;
    }
    Step third{};
    if (!pass(jump, third)) {
      return;
    }
    if (third.log_likelihood > c.log_likelihood) {
      take(jump, third);
    }
  }
}

// The score: the expected complete-data log-likelihood's derivatives, by
// Fisher's identity, for the moves that the chain can make.
std::vector<double> score(const ChainModel& model, const FrameRuns& runs,
                          const ChainParameters& theta, bool& read) {
  const HiddenChain chain = model.chain(theta);
  const ChainPass pass = run_chain(chain, runs, true);
  read = read && pass.read;
  std::vector<double> result(model.parameters, 0.0);
  for (std::size_t k = 0; k < model.parameters; ++k) {
    // The chain's entries are at most quadratic in each probability, so a
    // central difference gives their derivatives exactly.
    constexpr double STEP = 1e-6;
    ChainParameters up = theta;
    ChainParameters down = theta;
    up[k] += STEP;
    down[k] -= STEP;
    const HiddenChain high = model.chain(up);
    const HiddenChain low = model.chain(down);
    double sum = 0.0;
    for (std::size_t from = 0; from < 2; ++from) {
      for (std::size_t to = 0; to < 2; ++to) {
        for (std::size_t i = 0; i < 2; ++i) {
          for (std::size_t j = 0; j < 2; ++j) {
            const double p = chain.move[from][to][i][j];
            const double n = pass.counts[from][to][i][j];
            if (p > 0.0 && n > 0.0) {
              sum += n * (high.move[from][to][i][j] - low.move[from][to][i][j]) / (2 * STEP * p);
            }
          }
        }
      }
    }
    result[k] = sum;
  }
  return result;
}

}  // namespace

double chain_log_likelihood(const ChainModel& model, const FrameRuns& runs,
                            const ChainParameters& theta) {
  return run_chain(model.chain(theta), runs, false).log_likelihood;
}

ChainParameters chain_standard_errors(const ChainModel& model, const FrameRuns& runs,
                                      const ChainParameters& theta) {
  ChainParameters errors{};
  errors.fill(NOT_A_NUMBER);
  const std::size_t n = model.parameters;
  Matrix information(n, std::vector<double>(n, 0.0));
  std::vector<bool> free(n, true);
  bool read = true;
  for (std::size_t k = 0; k < n; ++k) {
    const double room = std::min(theta[k], 1.0 - theta[k]);
    ChainParameters up = theta;
    ChainParameters down = theta;
    const double step = 1e-3 * room;
    up[k] += step;
    down[k] -= step;
    if (!(room > AT_BOUND) || !model.possible(up) || !model.possible(down)) {
      free[k] = false;
      continue;
    }
    const std::vector<double> high = score(model, runs, up, read);
    const std::vector<double> low = score(model, runs, down, read);
    for (std::size_t l = 0; l < n; ++l) {
      information[k][l] = -(high[l] - low[l]) / (2 * step);
    }
  }
  if (!read) {
    return errors;
  }
  // The parameters at a bound are held where they are: the information
  // of the others.
  std::vector<std::size_t> index;
  for (std::size_t k = 0; k < n; ++k) {
    if (free[k]) {
      index.push_back(k);
    }
  }
  Matrix a(index.size(), std::vector<double>(index.size()));
  for (std::size_t r = 0; r < index.size(); ++r) {
    for (std::size_t c = 0; c < index.size(); ++c) {
      a[r][c] = (information[index[r]][index[c]] + information[index[c]][index[r]]) / 2;
    }
  }
  const std::vector<double> variance = variances(a);
  for (std::size_t r = 0; r < index.size(); ++r) {
    if (variance[r] > 0.0) {
      errors[index[r]] = std::sqrt(variance[r]);
    }
  }
  return errors;
}

ChainFit fit_chain(const ChainModel& model, const FrameRuns& runs,
                   std::span<const ChainParameters> starts) {
  std::vector<Climb> climbs;
  ChainFit fit;
  for (const ChainParameters& start : starts) {
    Climb c;
    c.theta = start;
    climb(model, runs, c, SCREEN_ITERATIONS);
    fit.iterations += c.iterations;
    if (!c.read) {
      fit.read = false;
      return fit;
    }
    climbs.push_back(c);
  }
  std::sort(climbs.begin(), climbs.end(),
            [](const Climb& a, const Climb& b) { return a.log_likelihood > b.log_likelihood; });
  if (climbs.size() > 2) {
    climbs.resize(2);
  }
  for (Climb& c : climbs) {
    const int before = c.iterations;
    climb(model, runs, c, MAX_ITERATIONS - c.iterations);
    fit.iterations += c.iterations - before;
    if (!c.read) {
      fit.read = false;
      return fit;
    }
  }
  const Climb& best = *std::max_element(
      climbs.begin(), climbs.end(),
      [](const Climb& a, const Climb& b) { return a.log_likelihood < b.log_likelihood; });
  fit.theta = best.theta;
  if (model.canonical != nullptr) {
    model.canonical(fit.theta);
  }
  fit.log_likelihood = best.log_likelihood;
  fit.converged = best.converged;
  fit.standard_error = chain_standard_errors(model, runs, fit.theta);
  return fit;
}

}  // namespace quarnel

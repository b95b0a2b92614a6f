#include "pattern/fit/chain_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "pattern/fit/linear_algebra.h"

namespace quarnel {

namespace {

// A probability this close to 0 or 1 is at its bound: the likelihood has
// no maximum with zero slope there, and the sums would lose the
// curvature in rounding.
constexpr double AT_BOUND = 1e-6;

// One expectation pass at `theta` and the maximisation step from it:
// where the climb is.
struct Point {
  ChainParameters theta{};
  double log_likelihood = -std::numeric_limits<double>::infinity();
  ChainParameters next{};  // the maximisation step from theta
};

struct Climb {
  Point at;
  int iterations = 0;  // passes over the pattern
  bool started = false;
  bool converged = false;
  bool stopped = false;  // converged, or no step from `at` gains
  bool read = true;
};

// The passes a climb makes, counted, and whether the runs were read.
class Passes {
 public:
  Passes(const ChainModel& model, const FrameRuns& runs, Climb& climb)
      : model_(model), runs_(runs), climb_(climb) {}

  [[nodiscard]] const ChainModel& model() const noexcept { return model_; }
  [[nodiscard]] const FrameRuns& runs() const noexcept { return runs_; }

  // The step: the pass at `theta` and the maximisation step from it.
  // False when the runs could not be read.
  bool step(const ChainParameters& theta, Point& point) {
    const ChainPass pass = run_chain(model_.chain(theta), runs_, true);
    point.theta = theta;
    point.log_likelihood = pass.log_likelihood;
    point.next = theta;
    model_.maximise(pass.counts, point.next);
    return count(pass.read);
  }
  // The log-likelihood alone.
  bool log_likelihood(const ChainParameters& theta, double& result) {
    const ChainPass pass = run_chain(model_.chain(theta), runs_, false);
    result = pass.log_likelihood;
    return count(pass.read);
  }
  bool count(bool read, int passes = 1) {
    climb_.iterations += passes;
    if (!read) {
      climb_.read = false;
      climb_.stopped = true;
    }
    return read;
  }

 private:
  const ChainModel& model_;
  const FrameRuns& runs_;
  Climb& climb_;
};

// The line search, along from -> to: points from + t (to - from), each
// taken only if more likely than `from`. After a maximisation step that
// lost (to), halved steps forwards and backwards (where the first frame's
// term, which that step leaves out, outweighs the moves), MAX_HALVINGS
// each way. After a Newton step (`newton`), the whole step, then halved
// ones; and where the whole step gains, doubled ones while they gain
// more, for a long ridge that the quadratic model sees only a piece of.
enum class Search { gained, none, unread };

constexpr int MAX_HALVINGS = 12;
constexpr int MAX_DOUBLINGS = 12;

Search line_search(Passes& passes, Point& from, const ChainParameters& to, bool newton) {
  const ChainModel& model = passes.model();
  const ChainParameters origin = from.theta;
  const auto better_at = [&](double t, bool& read) {
    read = true;
    ChainParameters tried = origin;
    for (std::size_t k = 0; k < model.parameters; ++k) {
      tried[k] = origin[k] + t * (to[k] - origin[k]);
    }
    if (!model.possible(tried)) {
      return false;
    }
    Point point;
    read = passes.step(tried, point);
    if (read && point.log_likelihood > from.log_likelihood) {
      from = point;
      return true;
    }
    return false;
  };
  bool read = true;
  if (!newton) {
    double t = 1.0;
    for (int halving = 0; halving < 2 * MAX_HALVINGS; ++halving) {
      t = halving % 2 == 0 ? std::fabs(t) / 2 : -t;
      if (better_at(t, read)) {
        return Search::gained;
      }
      if (!read) {
        return Search::unread;
      }
    }
    return Search::none;
  }
  for (int halving = 0; halving <= MAX_HALVINGS; ++halving) {
    const double t = std::ldexp(1.0, -halving);
    if (better_at(t, read)) {
      for (int doubling = 1; halving == 0 && doubling <= MAX_DOUBLINGS; ++doubling) {
        if (!better_at(std::ldexp(1.0, doubling), read)) {
          break;
        }
      }
      return read ? Search::gained : Search::unread;
    }
    if (!read) {
      return Search::unread;
    }
  }
  return Search::none;
}

// The acceleration: the squared extrapolation (SQUAREM, Varadhan and
// Roland) from two maximisation steps theta0 -> theta1 -> theta2, with
// r = theta1 - theta0 and v = theta2 - 2 theta1 + theta0, to theta0 - 2 a
// r + a^2 v, its length a set by how the steps bend and shortened into
// the model's ranges. Taken where it is more likely than theta1 (`at`).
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

bool accelerate(Passes& passes, const ChainParameters& t0, Point& at) {
  const ChainModel& model = passes.model();
  const std::size_t n = model.parameters;
  const ChainParameters& t1 = at.theta;
  const ChainParameters& t2 = at.next;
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
  if (!model.possible(jump) || a == -1.0) {
    return true;
  }
  Point third;
  if (!passes.step(jump, third)) {
    return false;
  }
  if (third.log_likelihood > at.log_likelihood) {
    at = third;
  }
  return true;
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

// The information matrix at theta: minus the derivatives of the score,
// by central differences of relative step 10^-3, over the parameters
// that are free; one within AT_BOUND of 0 or 1, or whose step leaves the
// model's ranges, is held where it is.
struct Information {
  Matrix matrix;                  // over the free parameters, symmetric
  std::vector<std::size_t> free;  // the parameters of its rows
  bool read = true;
};

Information information_at(const ChainModel& model, const FrameRuns& runs,
                           const ChainParameters& theta) {
  const std::size_t n = model.parameters;
  Matrix full(n, std::vector<double>(n, 0.0));
  Information result;
  for (std::size_t k = 0; k < n; ++k) {
    const double room = std::min(theta[k], 1.0 - theta[k]);
    ChainParameters up = theta;
    ChainParameters down = theta;
    const double step = 1e-3 * room;
    up[k] += step;
    down[k] -= step;
    if (!(room > AT_BOUND) || !model.possible(up) || !model.possible(down)) {
      continue;
    }
    result.free.push_back(k);
    const std::vector<double> high = score(model, runs, up, result.read);
    const std::vector<double> low = score(model, runs, down, result.read);
    for (std::size_t l = 0; l < n; ++l) {
      full[k][l] = -(high[l] - low[l]) / (2 * step);
    }
  }
  const std::vector<std::size_t>& index = result.free;
  result.matrix.assign(index.size(), std::vector<double>(index.size()));
  for (std::size_t r = 0; r < index.size(); ++r) {
    for (std::size_t c = 0; c < index.size(); ++c) {
      result.matrix[r][c] = (full[index[r]][index[c]] + full[index[c]][index[r]]) / 2;
    }
  }
  return result;
}

// The stopping rule, in two parts. The first watches the gains of the
// maximisation steps: near a maximum they fall geometrically, so with the
// last gain g and the ratio r of the last two about g r / (1 - r) is
// still to come, and the climb looks done when that and g are below
// LOG_LIKELIHOOD_TOLERANCE. That alone stops short where the likelihood
// has a long ridge, along which the steps creep with gains that fall
// slowly at first and then seem to level: a nearby start, or more passes,
// find likelihood the climb left. So a climb that looks done, or whose
// maximisation step gains nothing, is checked by the second part (`settle`
// below): the gain that the slope and curvature at the point promise.
class GainTrend {
 public:
  // After a maximisation step that gained `gain` (at least 0).
  void add(double gain) {
    ratio_ = last_ > 0.0 && std::isfinite(last_) ? std::min(std::max(gain / last_, 0.0), 1.0 - 1e-9)
                                                 : 0.0;
    last_ = gain;
    ++gains_;
  }
  [[nodiscard]] bool levelled() const {
    const double to_come = last_ * ratio_ / (1.0 - ratio_);
    return gains_ >= 2 && last_ < LOG_LIKELIHOOD_TOLERANCE && to_come < LOG_LIKELIHOOD_TOLERANCE;
  }
  void restart() { *this = GainTrend{}; }

 private:
  double last_ = std::numeric_limits<double>::infinity();
  double ratio_ = 0.0;
  int gains_ = 0;
};

// The second part, and the Newton step it leads to. At the point, the
// slope g of the whole log-likelihood (first frame and all) by central
// differences, and the information I over the free parameters. A free
// parameter whose Newton step would cross its bound while the slope pushes
// it there is held, and moved to that bound instead; the others take the
// Newton step given those moves (newton_step: within the directions the
// pattern tells apart, and one standard error along a flat one). The gain
// still to come is what that quadratic model of the likelihood promises
// for the whole step: g' I^-1 g / 2 where nothing is held. Below
// LOG_LIKELIHOOD_TOLERANCE the climb is at the maximum within that
// tolerance, on a ridge as anywhere else; otherwise the line search takes
// the step, shortened or lengthened. A parameter within AT_BOUND of its
// bound, which the differences cannot see, is first moved to the bound
// where that gains (a loss in the good state that the maximisation steps
// take towards 0 geometrically, never reaching it).
enum class Settled { at_maximum, stepped, no_step, unread };

Settled settle(Passes& passes, Point& at) {
  const ChainModel& model = passes.model();
  const std::size_t n = model.parameters;
  ChainParameters snapped = at.theta;
  for (std::size_t k = 0; k < n; ++k) {
    if (snapped[k] > 0.0 && snapped[k] < 1.0 &&
        !(std::min(snapped[k], 1.0 - snapped[k]) > AT_BOUND)) {
      snapped[k] = snapped[k] < 0.5 ? 0.0 : 1.0;
    }
  }
  if (snapped != at.theta && model.possible(snapped)) {
    Point point;
    if (!passes.step(snapped, point)) {
      return Settled::unread;
    }
    if (point.log_likelihood > at.log_likelihood) {
      at = point;
      return Settled::stepped;
    }
  }
  const Information info = information_at(model, passes.runs(), at.theta);
  if (!passes.count(info.read, 2 * static_cast<int>(info.free.size()))) {
    return Settled::unread;
  }
  std::vector<double> slope(n, 0.0);
  for (const std::size_t k : info.free) {
    const double step = 1e-3 * std::min(at.theta[k], 1.0 - at.theta[k]);
    ChainParameters up = at.theta;
    ChainParameters down = at.theta;
    up[k] += step;
    down[k] -= step;
    double high = 0.0;
    double low = 0.0;
    if (!passes.log_likelihood(up, high) || !passes.log_likelihood(down, low)) {
      return Settled::unread;
    }
    slope[k] = (high - low) / (2 * step);
  }
  // Rows of the information (positions in info.free): those the Newton
  // step moves, and those it holds at a bound, each with its move there.
  const std::size_t m = info.free.size();
  std::vector<bool> held(m, false);
  std::vector<double> move(m, 0.0);
  std::vector<std::size_t> rows;
  NewtonStep newton;
  for (bool changed = true; changed;) {
    changed = false;
    rows.clear();
    for (std::size_t r = 0; r < m; ++r) {
      if (!held[r]) {
        rows.push_back(r);
      }
    }
    // The slope that is left once the held parameters are at their bounds.
    Matrix a(rows.size(), std::vector<double>(rows.size()));
    std::vector<double> g(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      g[i] = slope[info.free[rows[i]]];
      for (std::size_t r = 0; r < m; ++r) {
        g[i] -= info.matrix[rows[i]][r] * move[r];
      }
      for (std::size_t j = 0; j < rows.size(); ++j) {
        a[i][j] = info.matrix[rows[i]][rows[j]];
      }
    }
    newton = newton_step(a, g);
    for (std::size_t i = 0; i < rows.size() && !changed; ++i) {
      const double from = at.theta[info.free[rows[i]]];
      const double to = from + newton.step[i];
      if ((to < 0.0 && g[i] < 0.0) || (to > 1.0 && g[i] > 0.0)) {
        held[rows[i]] = true;
        move[rows[i]] = (to < 0.0 ? 0.0 : 1.0) - from;
        changed = true;
      }
    }
  }
  // What the quadratic model promises: the moves to the bounds, and the
  // Newton step of the rest given them.
  double to_come = newton.gain;
  ChainParameters target = at.theta;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    target[info.free[rows[i]]] += newton.step[i];
  }
  for (std::size_t r = 0; r < m; ++r) {
    target[info.free[r]] += move[r];
    to_come += slope[info.free[r]] * move[r];
    for (std::size_t c = 0; c < m; ++c) {
      to_come -= info.matrix[r][c] * move[r] * move[c] / 2;
    }
  }
  if (!(to_come >= LOG_LIKELIHOOD_TOLERANCE)) {
    return Settled::at_maximum;
  }
  switch (line_search(passes, at, target, true)) {
    case Search::gained:
      return Settled::stepped;
    case Search::none:
      return Settled::no_step;
    case Search::unread:
      break;
  }
  return Settled::unread;
}

// Up to `budget` more passes, or to convergence. A cycle takes the
// maximisation step from theta0 to theta1 and, from the pass at theta1,
// the acceleration. A screening climb (of every starting point, for a few
// passes) pauses where the stopping rule would be asked. The maximisation step leaves out the first
// frame's term, so on a short pattern it can lose likelihood (a pattern that starts with its only
// burst: the moves say the chain never enters it, the first frame says it does); then the line
// search looks along its line. When the gains level, or the maximisation step loses, the stopping
// rule's check decides: at the maximum, or a Newton step on. The climb so never takes a point less
// likely than the one it is at, and never ends less likely than it started.
void climb(const ChainModel& model, const FrameRuns& runs, Climb& c, int budget, bool screening) {
  Passes passes(model, runs, c);
  const int until = c.iterations + budget;
  if (!c.started) {
    Point first;
    if (!passes.step(c.at.theta, first)) {
      return;
    }
    c.started = true;
    c.at = first;
  }
  GainTrend trend;
  while (c.iterations < until && !c.stopped) {
    const ChainParameters t0 = c.at.theta;
    const double before = c.at.log_likelihood;
    Point second;
    if (!passes.step(c.at.next, second)) {
      return;
    }
    if (!std::isfinite(before)) {
      // A start the pattern is impossible from: the step is all there is.
      c.at = second;
      c.stopped = !std::isfinite(second.log_likelihood);
      continue;
    }
    const bool gained = second.log_likelihood > before;
    if (gained) {
      c.at = second;
      trend.add(second.log_likelihood - before);
      if (!trend.levelled()) {
        if (c.iterations < until && !accelerate(passes, t0, c.at)) {
          return;
        }
        continue;
      }
    }
    // The gains levelled, or the maximisation step lost: a screening climb
    // pauses here, any other asks the stopping rule.
    if (screening) {
      return;
    }
    trend.restart();
    switch (settle(passes, c.at)) {
      case Settled::at_maximum:
        c.converged = true;
        c.stopped = true;
        continue;
      case Settled::stepped:
        continue;
      case Settled::no_step:
        break;
      case Settled::unread:
        return;
    }
    if (gained) {
      continue;  // the maximisation steps go on
    }
    // Neither the Newton step nor the maximisation step gains: the line
    // search along the latter, and where that finds nothing either, the
    // climb ends at the most likely point of both lines.
    switch (line_search(passes, c.at, second.theta, false)) {
      case Search::gained:
        break;
      case Search::none:
        c.converged = true;
        c.stopped = true;
        break;
      case Search::unread:
        return;
    }
  }
}

}  // namespace

double chain_log_likelihood(const ChainModel& model, const FrameRuns& runs,
                            const ChainParameters& theta) {
  return run_chain(model.chain(theta), runs, false).log_likelihood;
}

ChainParameters chain_standard_errors(const ChainModel& model, const FrameRuns& runs,
                                      const ChainParameters& theta) {
  ChainParameters errors = NO_STANDARD_ERRORS;
  const Information info = information_at(model, runs, theta);
  if (!info.read) {
    return errors;
  }
  const std::vector<double> variance = variances(info.matrix);
  for (std::size_t r = 0; r < info.free.size(); ++r) {
    if (variance[r] > 0.0) {
      errors[info.free[r]] = std::sqrt(variance[r]);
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
    c.at.theta = start;
    climb(model, runs, c, SCREEN_ITERATIONS, true);
    fit.iterations += c.iterations;
    if (!c.read) {
      fit.read = false;
      return fit;
    }
    climbs.push_back(c);
  }
  std::sort(climbs.begin(), climbs.end(), [](const Climb& a, const Climb& b) {
    return a.at.log_likelihood > b.at.log_likelihood;
  });
  if (climbs.size() > 2) {
    climbs.resize(2);
  }
  for (Climb& c : climbs) {
    const int before = c.iterations;
    climb(model, runs, c, MAX_ITERATIONS - c.iterations, false);
    fit.iterations += c.iterations - before;
    if (!c.read) {
      fit.read = false;
      return fit;
    }
  }
  const Climb& best = *std::max_element(
      climbs.begin(), climbs.end(),
      [](const Climb& a, const Climb& b) { return a.at.log_likelihood < b.at.log_likelihood; });
  fit.theta = best.at.theta;
  if (model.canonical != nullptr) {
    model.canonical(fit.theta);
  }
  fit.log_likelihood = best.at.log_likelihood;
  fit.converged = best.converged;
  fit.standard_error = chain_standard_errors(model, runs, fit.theta);
  return fit;
}

}  // namespace quarnel

// Maximum-likelihood fits of a hidden chain's parameters (hidden_chain.h)
// by the Baum-Welch iteration, and their standard errors.
//
// The maximisation step leaves out the first frame's term (its state is
// drawn from the chain's long run, which every parameter moves), so it
// maximises the likelihood of the moves between frames alone. The climb
// takes a step only where the whole likelihood gains, first frame and
// all, and shortens one that loses: the fit never ends less likely than
// its start. On long patterns the two likelihoods differ by little; on a
// short one the first frame can decide (XXXXXXXXX.......: the moves say
// the chain never enters a burst, the first frame says it is in one).
//
// Starting points: each is iterated up to SCREEN_ITERATIONS passes, and
// the two best go on until the iteration converges. The climb keeps four
// parts apart, as a minimiser does: the maximisation step, the line search
// along a step that loses, the acceleration, and the stopping rule. The
// rule: the iteration gains likelihood at a rate that falls geometrically
// near a maximum, so with the last gain g and the ratio r of the last two
// gains, about g r / (1 - r) is still to come; when both that and g are
// below LOG_LIKELIHOOD_TOLERANCE (in units of the log-likelihood: a small
// part of one standard error), the climb looks done, and the slope and
// curvature at the point decide: done where the gain they promise (the
// Newton decrement) is below the tolerance too, else a Newton step on.
// The gains alone would stop short on a ridge of the likelihood, where a
// nearby start then finds more. MAX_ITERATIONS passes end any climb.
//
// Standard errors come from the observed information: the score at the
// fit is the expected complete-data score (Fisher's identity, from one
// expectation pass), its derivatives are taken by central differences of
// relative step 10^-3, and the inverse of minus that Hessian is the
// covariance. A parameter at a bound of its range (within 10^-6 of 0 or
// 1) has no standard error (NaN) and is held there for the others'; nor
// has one that the pattern does not tell apart from others: where the
// information, scaled to a unit diagonal, curves by less than 10^-6 (or
// not at all) in some direction, that direction is dropped, and the
// parameters with a share of it get none.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <span>

#include "pattern/fit/hidden_chain.h"

namespace quarnel {

inline constexpr std::size_t MAX_CHAIN_PARAMETERS = 5;
using ChainParameters = std::array<double, MAX_CHAIN_PARAMETERS>;

// A model as a hidden chain of a few probabilities.
struct ChainModel {
  std::size_t parameters;
  // The chain the probabilities make.
  HiddenChain (*chain)(const ChainParameters& theta);
  // The maximisation step: the probabilities that maximise the expected
  // complete-data likelihood; each keeps its value in `theta` where the
  // counts say nothing of it.
  void (*maximise)(const MoveCounts& counts, ChainParameters& theta);
  // The one of equivalent labellings the fit reports (or nullptr).
  void (*canonical)(ChainParameters& theta);
  // Whether the probabilities make a chain (row sums within 1).
  bool (*possible)(const ChainParameters& theta);
};

inline constexpr int SCREEN_ITERATIONS = 12;
inline constexpr int MAX_ITERATIONS = 20000;
inline constexpr double LOG_LIKELIHOOD_TOLERANCE = 1e-3;

// Standard errors where there are none.
inline constexpr ChainParameters NO_STANDARD_ERRORS = {
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::quiet_NaN()};

struct ChainFit {
  ChainParameters theta{};
  ChainParameters standard_error = NO_STANDARD_ERRORS;  // NaN where there is none
  double log_likelihood = 0.0;
  int iterations = 0;  // of all starting points
  bool converged = false;
  bool read = true;  // false when the runs could not be read back
};

// The most likely of the climbs from `starts`, with its standard errors.
[[nodiscard]] ChainFit fit_chain(const ChainModel& model, const FrameRuns& runs,
                                 std::span<const ChainParameters> starts);

// The standard errors of `theta` (see above).
[[nodiscard]] ChainParameters chain_standard_errors(const ChainModel& model, const FrameRuns& runs,
                                                    const ChainParameters& theta);

// log-likelihood of `theta`, the model's chain over the runs.
[[nodiscard]] double chain_log_likelihood(const ChainModel& model, const FrameRuns& runs,
                                          const ChainParameters& theta);

}  // namespace quarnel

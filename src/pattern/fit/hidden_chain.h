// A Markov chain whose frames show whether they are erased but not the
// state they are in: the gilbert-elliott and markov4 models both take this
// form with two hidden states beside each thing a frame shows (good and
// bad within either; states 1 and 2 of the received frames and 3 and 4 of
// the erased ones). A frame is (seen, hidden), seen 0 for received and 1
// for erased, and the chain over those pairs is an ordinary one.
//
// One pass over a pattern's runs (frame_runs.h) gives the pattern's
// log-likelihood under the chain and, for the expectation step of the
// Baum-Welch iteration, the expected number of each move given the whole
// pattern. The pass is forward only: beside the scaled forward vector it
// carries, for each move, the expected count so far given the frames so
// far and the current state (the additive smoothing of Cappe and Moulines,
// exact for a finite chain), so nothing is kept per run and memory does not
// grow with the pattern. A run of m frames is one step: its matrix is the
// move into it times the m - 1 moves within it, taken from a table of the
// distinct run lengths built by composing powers of two, and scaled so that
// long runs neither underflow nor lose precision.
#pragma once

#include <array>
#include <cstdint>

#include "pattern/fit/frame_runs.h"

namespace quarnel {

using Matrix2 = std::array<std::array<double, 2>, 2>;
using Vector2 = std::array<double, 2>;

struct HiddenChain {
  // move[from][to][i][j]: the probability that the frame after one seen as
  // `from` in hidden state i is seen as `to` in hidden state j. For each
  // (from, i) they add up to 1 over to and j.
  std::array<std::array<Matrix2, 2>, 2> move{};
  // start[seen][hidden]: the first frame's, from the chain's long run.
  std::array<Vector2, 2> start{};
};

// The stationary distribution of the chain over (seen, hidden) pairs, as
// start takes it. The chain must have one closed class.
[[nodiscard]] std::array<Vector2, 2> stationary_start(
    const std::array<std::array<Matrix2, 2>, 2>& move);

// Expected numbers of moves, indexed as HiddenChain::move.
using MoveCounts = std::array<std::array<Matrix2, 2>, 2>;

struct ChainPass {
  double log_likelihood = 0.0;  // natural log; -infinity when impossible
  MoveCounts counts{};          // when asked for
  bool read = true;             // false when the runs could not be read back
};

// The pattern's log-likelihood under `chain`, and with `counts` the
// expected moves given the pattern.
[[nodiscard]] ChainPass run_chain(const HiddenChain& chain, const FrameRuns& runs, bool counts);

}  // namespace quarnel

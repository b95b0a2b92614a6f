// What can be said of a chain model without drawing from it: whether it
// is usable, and the long-run figures the generate report prints beside
// what was drawn. How the chains draw is chain_steps.h.
//
// A chain is given by its states' moves (move[i][j]: the probability that
// the frame after one in state i is in state j) and each state's loss (the
// probability that a frame in it is erased). It must not trap: every state
// it can reach from its first state must lead back there, or a pattern
// would end in one state for ever (all erased, say) once it got there.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "numbers/fraction.h"

namespace quarnel {

// All the models' probabilities as numerators over one denominator, so that
// products and sums stay exact: percent with up to 9 decimals is n / 10^11.
inline constexpr std::uint64_t PROBABILITY_SCALE = 100'000'000'000ULL;

[[nodiscard]] constexpr Uint128 scaled(Probability p) noexcept {
  return Uint128{p.numerator} * (PROBABILITY_SCALE / p.denominator);
}

template <std::size_t N>
using ChainMoves = std::array<std::array<double, N>, N>;

// A state that state 0 reaches (through moves that can happen) but that
// never leads back to it; none when the chain does not trap.
template <std::size_t N>
[[nodiscard]] std::optional<std::size_t> trapping_state(const ChainMoves<N>& move) noexcept {
  const auto reaches = [&](std::size_t from) {
    std::array<bool, N> seen{};
    seen[from] = true;
    for (std::size_t round = 0; round < N; ++round) {
      for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = 0; j < N; ++j) {
          seen[j] = seen[j] || (seen[i] && move[i][j] > 0.0);
        }
      }
    }
    return seen;
  };
  const std::array<bool, N> from_start = reaches(0);
  for (std::size_t i = 0; i < N; ++i) {
    if (from_start[i] && !reaches(i)[0]) {
      return i;
    }
  }
  return std::nullopt;
}

// The long run of a model: its erasure rate, and the mean length of its
// runs of erased units (frames, or packets). Either is missing when it has
// no value (no burst ever ends, or none begins).
struct LongRun {
  double rate = 0.0;  // 0 to 1
  std::optional<double> mean_burst;
};

// From the stationary distribution `share`: a burst begins wherever an
// erased unit follows a received one, so the mean burst is the rate over
// the probability of that pair.
template <std::size_t N>
[[nodiscard]] LongRun long_run_of(const std::array<double, N>& share, const ChainMoves<N>& move,
                                  const std::array<double, N>& loss) noexcept {
  LongRun run;
  double starts = 0.0;
  for (std::size_t i = 0; i < N; ++i) {
    run.rate += share[i] * loss[i];
    for (std::size_t j = 0; j < N; ++j) {
      starts += share[i] * (1.0 - loss[i]) * move[i][j] * loss[j];
    }
  }
  if (starts > 0.0) {
    run.mean_burst = run.rate / starts;
  }
  return run;
}

}  // namespace quarnel

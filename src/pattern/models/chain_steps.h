// How the chain models draw their frames (what they are in the long run is
// chain_long_run.h): every frame takes one draw, which falls among
// four outcomes at a row of cumulative thresholds chosen by the current
// state; each outcome names the next state and whether the frame is
// erased. The thresholds are exact fractions (fraction_threshold), so a
// seed gives the same bytes everywhere.
//
// A chain mostly stays where it is, so the loop first asks whether the
// draw falls in the row's likeliest outcome that keeps the state: that
// branch is predicted, the state does not change, and the frames of a long
// gap or burst cost what an independent draw costs. Only a move takes the
// full count, whose answer is the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pattern/models/draws.h"
#include "random/xoshiro256.h"

namespace quarnel {

// What each of the four outcomes means.
struct Outcomes {
  std::array<unsigned char, 4> next_state;
  std::array<unsigned char, 4> erased;
};

struct OutcomeRow {
  std::uint64_t threshold[3] = {};  // outcome k when the draw is below threshold[k]
  // The likeliest outcome that keeps `state`: the draws u with
  // u - stay_from < stay_width (unsigned: one comparison for the range
  // [stay_from, stay_from + stay_width)), and whether its frame is erased.
  std::uint64_t stay_from = 0;
  std::uint64_t stay_width = 0;
  unsigned char stay_erased = 0;
};

// The row of a state whose outcomes have the given weights (of `total`).
[[nodiscard]] constexpr OutcomeRow outcome_row(const std::array<Uint128, 4>& weight, Uint128 total,
                                               unsigned state, const Outcomes& outcomes) noexcept {
  OutcomeRow row;
  Uint128 below = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    below += weight[k];
    row.threshold[k] = fraction_threshold(below, total);
  }
  Uint128 stay_weight = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    if (outcomes.next_state[k] == state && weight[k] > stay_weight) {
      stay_weight = weight[k];
      row.stay_from = k == 0 ? 0 : row.threshold[k - 1];
      row.stay_width = (k == 3 ? std::uint64_t{1} << 53U : row.threshold[k]) - row.stay_from;
      row.stay_erased = outcomes.erased[k];
    }
  }
  return row;
}

// The outcome of a draw: how many thresholds lie at or below it.
[[nodiscard]] inline unsigned outcome_of(std::uint64_t draw, const OutcomeRow& row) noexcept {
  const std::uint64_t u = draw >> 11U;
  return static_cast<unsigned>(u >= row.threshold[0]) +
         static_cast<unsigned>(u >= row.threshold[1]) +
         static_cast<unsigned>(u >= row.threshold[2]);
}

// Fills `count` frames from `state` with rows[state]; returns the state of
// the last. `random` should be the caller's local copy (see RandomModel).
inline unsigned step_chain(Xoshiro256& random, const OutcomeRow* rows, const Outcomes& outcomes,
                           unsigned state, unsigned char* erased, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t draw = random.next();
    const OutcomeRow& row = rows[state];
    const std::uint64_t u = draw >> 11U;
    if (u - row.stay_from < row.stay_width) [[likely]] {
      erased[i] = row.stay_erased;
      continue;
    }
    const unsigned outcome = outcome_of(draw, row);
    state = outcomes.next_state[outcome];
    erased[i] = outcomes.erased[outcome];
  }
  return state;
}

}  // namespace quarnel

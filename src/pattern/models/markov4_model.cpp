/*
 * Runs a chain whose state alone decides the loss, so each outcome is simply the next state. The
 * constructor turns the moves into one row of integer weights per state, and the exact stationary
 * weights into a row for the first frame; the long-run figures use the same weights. Settings must
 * pass markov4_mistake() first, since the constructor subtracts sums of moves from one.
 */
#include "pattern/models/markov4_model.h"

#include "pattern/models/draws.h"

namespace quarnel {

namespace {

ChainMoves<4> moves_of(const Markov4Settings& s) {
  const double p13 = s.p13.probability();
  const double p14 = s.p14.probability();
  const double p31 = s.p31.probability();
  const double p32 = s.p32.probability();
  const double p23 = s.p23.probability();
  // Rows and columns in state order 1, 2, 3, 4.
  return {{{1.0 - p13 - p14, 0.0, p13, p14},
           {0.0, 1.0 - p23, p23, 0.0},
           {p31, p32, 1.0 - p31 - p32, 0.0},
           {1.0, 0.0, 0.0, 0.0}}};
}

constexpr const char* STATE_NAMES[] = {
    "state 1 (received within a gap)",
    "state 2 (received within a burst)",
    "state 3 (erased within a burst)",
    "state 4 (an isolated erasure)",
};

// The stationary distribution, exactly, as weights of states 1 to 4. A
// state the chain never reaches has weight 0, and its moves, which may be
// 0, drop out of the others' weights.
std::array<Uint128, 4> stationary_weights(const Markov4Settings& s) {
  const Uint128 p13 = scaled(s.p13);
  const Uint128 p14 = scaled(s.p14);
  const Uint128 p32 = scaled(s.p32);
  // Without p13 the chain never reaches state 3, and without p32 never state 2. Replacing the
  // unused move by one keeps a 0 there from wiping out every weight: with all moves 0 the result
  // is state 1 alone, not a total of 0.
  const Uint128 p31 = p13 != 0 ? scaled(s.p31) : PROBABILITY_SCALE;
  const Uint128 p23 = p13 != 0 && p32 != 0 ? scaled(s.p23) : PROBABILITY_SCALE;
  // Follows from balancing the flows: w3 p31 = w1 p13, w2 p23 = w3 p32 and w4 = w1 p14, multiplied
  // through by p31 p23. The extra scale factor brings the first three to the three factors of the
  // last. For p13 = 0.04, p31 = 0.30, p32 = 0.15, p23 = 0.45 and p14 = 0.02 the weights are 0.135,
  // 0.006, 0.018 and 0.0027.
  return {p31 * p23 * PROBABILITY_SCALE, p13 * p32 * PROBABILITY_SCALE,
          p13 * p23 * PROBABILITY_SCALE, p14 * p31 * p23};
}

}  // namespace

std::string markov4_mistake(const Markov4Settings& s) {
  // The sums are compared as scaled integers, before moves_of could turn an excess into a negative
  // probability. Exactly 100 % is accepted.
  if (scaled(s.p13) + scaled(s.p14) > PROBABILITY_SCALE) {
    return "--p13 and --p14 add up to more than 100 %: they leave state 1 (received within a "
           "gap) on one frame";
  }
  if (scaled(s.p31) + scaled(s.p32) > PROBABILITY_SCALE) {
    return "--p31 and --p32 add up to more than 100 %: they leave state 3 (erased within a "
           "burst) on one frame";
  }
  if (const auto trap = trapping_state(moves_of(s))) {
    return std::string("the chain is trapped: once in ") + STATE_NAMES[*trap] +
           " it never returns to state 1 (received within a gap); give --p31 (and --p23 with "
           "--p32) above 0";
  }
  return "";
}

std::array<double, 4> markov4_shares(const Markov4Settings& s) {
  const std::array<Uint128, 4> weight = stationary_weights(s);
  const Uint128 total = weight[0] + weight[1] + weight[2] + weight[3];
  std::array<double, 4> share{};
  for (std::size_t i = 0; i < 4; ++i) {
    share[i] = static_cast<double>(weight[i]) / static_cast<double>(total);
  }
  return share;
}

LongRun markov4_long_run(const Markov4Settings& s) {
  return long_run_of<4>(markov4_shares(s), moves_of(s), {0.0, 0.0, 1.0, 1.0});
}

namespace {

// Each outcome number is its own next state, counted from 0, which lets fill() take the first
// outcome directly as the state.
constexpr Outcomes FOUR_STATES = {{0, 1, 2, 3}, {0, 0, 1, 1}};

}  // namespace

Markov4Model::Markov4Model(const Markov4Settings& s, std::uint64_t seed) noexcept : random_(seed) {
  const Uint128 p13 = scaled(s.p13);
  const Uint128 p14 = scaled(s.p14);
  const Uint128 p31 = scaled(s.p31);
  const Uint128 p32 = scaled(s.p32);
  const Uint128 p23 = scaled(s.p23);
  const Uint128 one = PROBABILITY_SCALE;
  // Rows: the moves out of states 1 to 4, to states 1 to 4.
  next_[0] = outcome_row({one - p13 - p14, 0, p13, p14}, one, 0, FOUR_STATES);
  next_[1] = outcome_row({0, one - p23, p23, 0}, one, 1, FOUR_STATES);
  next_[2] = outcome_row({p31, p32, one - p31 - p32, 0}, one, 2, FOUR_STATES);
  next_[3] = outcome_row({one, 0, 0, 0}, one, 3, FOUR_STATES);
  const std::array<Uint128, 4> weight = stationary_weights(s);
  start_ = outcome_row(weight, weight[0] + weight[1] + weight[2] + weight[3], 0, FOUR_STATES);
}

void Markov4Model::fill(unsigned char* erased, std::size_t count) noexcept {
  Xoshiro256 random = random_;
  unsigned state = state_;
  std::size_t i = 0;
  if (!started_ && count > 0) {
    started_ = true;
    state = outcome_of(random.next(), start_);
    erased[i++] = FOUR_STATES.erased[state];
  }
  state_ = step_chain(random, next_, FOUR_STATES, state, erased + i, count - i);
  random_ = random;
}

}  // namespace quarnel

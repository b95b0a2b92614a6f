/*
 * Folds a frame's move and loss into four weighted outcomes, so that one draw settles both. The
 * constructor builds a row of outcomes for each state the chain can come from, and one for the
 * first frame. fill() uses the first-frame row once, then steps through the others and keeps the
 * generator and state between calls.
 */
#include "pattern/models/gilbert_elliott_model.h"

#include "pattern/models/draws.h"

namespace quarnel {

namespace {

ChainMoves<2> moves_of(const GilbertElliottSettings& s) {
  const double p = s.p.probability();
  const double r = s.r.probability();
  return {{{1.0 - p, p}, {r, 1.0 - r}}};
}

}  // namespace

std::string gilbert_elliott_mistake(const GilbertElliottSettings& settings) {
  if (trapping_state(moves_of(settings))) {
    return "--r 0 traps the chain in the bad state: once it gets there, it never leaves";
  }
  return "";
}

LongRun gilbert_elliott_long_run(const GilbertElliottSettings& s) {
  const double p = s.p.probability();
  const double r = s.r.probability();
  // P = 0 is taken apart because R may be 0 too, which would divide 0 by 0.
  const double bad = p == 0.0 ? 0.0 : p / (p + r);
  return long_run_of<2>({1.0 - bad, bad}, moves_of(s),
                        {s.loss_good.probability(), s.loss_bad.probability()});
}

namespace {

// Outcomes 0 to 3 map to their state and their loss; the weights in outcome_row_of must keep this
// order.
constexpr Outcomes GOOD_BAD = {{0, 0, 1, 1}, {0, 1, 0, 1}};

// The row of the four outcomes after a state entered with weight `good`
// or `bad` (of `total`): each state's share times its loss.
OutcomeRow outcome_row_of(Uint128 good, Uint128 bad, Uint128 total, unsigned state,
                          const GilbertElliottSettings& s) noexcept {
  const Uint128 one = PROBABILITY_SCALE;
  const Uint128 k = scaled(s.loss_good);
  const Uint128 h = scaled(s.loss_bad);
  // Each weight has two factors, so the total is scaled by `one` as well. From good with P = 0.02,
  // K = 0.01 and H = 0.80 the weights are 0.9702, 0.0098, 0.004 and 0.016.
  return outcome_row({good * (one - k), good * k, bad * (one - h), bad * h}, total * one, state,
                     GOOD_BAD);
}

}  // namespace

GilbertElliottModel::GilbertElliottModel(const GilbertElliottSettings& s,
                                         std::uint64_t seed) noexcept
    : random_(seed) {
  const Uint128 one = PROBABILITY_SCALE;
  const Uint128 p = scaled(s.p);
  const Uint128 r = scaled(s.r);
  next_[0] = outcome_row_of(one - p, p, one, 0, s);
  next_[1] = outcome_row_of(r, one - r, one, 1, s);
  // Bad with P / (P + R); never when P is 0, whatever R.
  start_ = p == 0 ? outcome_row_of(one, 0, one, 0, s) : outcome_row_of(r, p, p + r, 0, s);
}

void GilbertElliottModel::fill(unsigned char* erased, std::size_t count) noexcept {
  Xoshiro256 random = random_;
  unsigned state = bad_ ? 1U : 0U;
  std::size_t i = 0;
  // An empty call leaves the starting draw for the first call that asks for frames.
  if (!started_ && count > 0) {
    started_ = true;
    const unsigned outcome = outcome_of(random.next(), start_);
    state = GOOD_BAD.next_state[outcome];
    erased[i++] = GOOD_BAD.erased[outcome];
  }
  state = step_chain(random, next_, GOOD_BAD, state, erased + i, count - i);
  random_ = random;
  bad_ = state != 0;
}

}  // namespace quarnel

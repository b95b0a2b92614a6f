// The four-state Markov model of the Linux network emulator's loss models:
//
//   1 received within a gap     to 3 with p13, to 4 with p14, else stays
//   2 received within a burst   to 3 with p23, else stays
//   3 erased within a burst     to 1 with p31, to 2 with p32, else stays
//   4 an isolated erasure       back to 1, always
//
// Frames in states 3 and 4 are erased. The first frame's state is drawn
// from the stationary distribution, which is, up to a common factor,
// 1 : p13/p31 (state 3) : (p13/p31)(p32/p23) (state 2) : p14 (state 4).
// Every frame takes one draw, state 4's too, so that the loop has no branch.
#pragma once

#include <string>

#include "pattern/models/chain_long_run.h"
#include "pattern/models/chain_steps.h"
#include "pattern/models/erasure_model.h"
#include "random/xoshiro256.h"

namespace quarnel {

// Why the settings make no usable chain, or "" when they do.
[[nodiscard]] std::string markov4_mistake(const Markov4Settings& settings);
[[nodiscard]] LongRun markov4_long_run(const Markov4Settings& settings);

// The stationary shares of states 1 to 4, in that order.
[[nodiscard]] std::array<double, 4> markov4_shares(const Markov4Settings& settings);

class Markov4Model final : public ErasureModel {
 public:
  // The settings must be usable (markov4_mistake gives "").
  Markov4Model(const Markov4Settings& settings, std::uint64_t seed) noexcept;
  void fill(unsigned char* erased, std::size_t count) noexcept override;

  // The state (1 to 4) of the last frame filled.
  [[nodiscard]] int state() const noexcept { return static_cast<int>(state_) + 1; }

 private:
  Xoshiro256 random_;
  OutcomeRow next_[4];  // the moves out of states 1 to 4
  OutcomeRow start_;    // the first frame's state, from the long run
  bool started_ = false;
  unsigned state_ = 0;  // 0 to 3 for states 1 to 4
};

}  // namespace quarnel

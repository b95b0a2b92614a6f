// The gilbert-elliott and markov4 models as hidden chains (hidden_chain.h),
// and the starting points of their fits.
//
//   gilbert-elliott  (P, R, H, K): hidden good (0) and bad (1) behind both
//                    received and erased frames; labelled so that H >= K
//   markov4          (p13, p31, p32, p23, p14): received frames in states 1
//                    (hidden 0) and 2 (hidden 1), erased in 3 (hidden 0)
//                    and 4 (hidden 1); netem's structure kept: 4 always
//                    returns to 1, 2 moves only to 2 or 3, 1 never to 2,
//                    3 never to 4. The iteration keeps these zeros, since
//                    a move that cannot happen is never expected.
#pragma once

#include <vector>

#include "pattern/fit/chain_fit.h"

namespace quarnel {

extern const ChainModel GILBERT_ELLIOTT_CHAIN;
extern const ChainModel MARKOV4_CHAIN;

// What the starting points are made from: the erasure rate, the
// two-state figures P(erased | previous received) and P(received |
// previous erased), and the gilbert fit's moves into and out of erased
// frames (its likelihood is the floor of both models' fits).
struct ChainHints {
  double rate;
  double enter;
  double leave;
  double gilbert_enter;
  double gilbert_leave;
};

// The gilbert chain of moves `enter` and `leave`, as each model holds it.
[[nodiscard]] ChainParameters gilbert_elliott_of_gilbert(double enter, double leave);
[[nodiscard]] ChainParameters markov4_of_gilbert(double enter, double leave);

[[nodiscard]] std::vector<ChainParameters> gilbert_elliott_starts(const ChainHints& hints);
[[nodiscard]] std::vector<ChainParameters> markov4_starts(const ChainHints& hints);

}  // namespace quarnel

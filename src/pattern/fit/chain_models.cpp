#include "pattern/fit/chain_models.h"

#include <algorithm>
#include <utility>

namespace quarnel {

namespace {

// Gilbert-elliott: theta = P, R, H, K.
HiddenChain gilbert_elliott_chain(const ChainParameters& t) {
  const double p = t[0];
  const double r = t[1];
  const double loss[2] = {t[3], t[2]};  // good, bad
  const Matrix2 move = {{{1.0 - p, p}, {r, 1.0 - r}}};
  HiddenChain chain;
  for (std::size_t from = 0; from < 2; ++from) {
    for (std::size_t to = 0; to < 2; ++to) {
      for (std::size_t i = 0; i < 2; ++i) {
        for (std::size_t j = 0; j < 2; ++j) {
          chain.move[from][to][i][j] = move[i][j] * (to == 1 ? loss[j] : 1.0 - loss[j]);
        }
      }
    }
  }
  const double bad = p + r > 0.0 ? p / (p + r) : 0.0;
  const double share[2] = {1.0 - bad, bad};
  for (std::size_t seen = 0; seen < 2; ++seen) {
    for (std::size_t j = 0; j < 2; ++j) {
      chain.start[seen][j] = share[j] * (seen == 1 ? loss[j] : 1.0 - loss[j]);
    }
  }
  return chain;
}

double share(double part, double whole, double keep) { return whole > 0.0 ? part / whole : keep; }

void gilbert_elliott_maximise(const MoveCounts& n, ChainParameters& t) {
  double moves[2][2] = {};  // hidden i to hidden j
  double erased[2] = {};    // frames in hidden j that are erased
  double frames[2] = {};
  for (std::size_t from = 0; from < 2; ++from) {
    for (std::size_t to = 0; to < 2; ++to) {
      for (std::size_t i = 0; i < 2; ++i) {
        for (std::size_t j = 0; j < 2; ++j) {
          moves[i][j] += n[from][to][i][j];
          frames[j] += n[from][to][i][j];
          erased[j] += to == 1 ? n[from][to][i][j] : 0.0;
        }
      }
    }
  }
  t[0] = share(moves[0][1], moves[0][0] + moves[0][1], t[0]);
  t[1] = share(moves[1][0], moves[1][0] + moves[1][1], t[1]);
  t[2] = share(erased[1], frames[1], t[2]);
  t[3] = share(erased[0], frames[0], t[3]);
}

void gilbert_elliott_canonical(ChainParameters& t) {
  if (t[3] > t[2]) {
    std::swap(t[0], t[1]);
    std::swap(t[2], t[3]);
  }
}

bool within_one(double x) { return x >= 0.0 && x <= 1.0; }

bool gilbert_elliott_possible(const ChainParameters& t) {
  return within_one(t[0]) && within_one(t[1]) && within_one(t[2]) && within_one(t[3]);
}

// Markov4: theta = p13, p31, p32, p23, p14.
HiddenChain markov4_chain(const ChainParameters& t) {
  const double p13 = t[0];
  const double p31 = t[1];
  const double p32 = t[2];
  const double p23 = t[3];
  const double p14 = t[4];
  HiddenChain chain;
  // [from][to]: received 0 (states 1, 2), erased 1 (states 3, 4).
  chain.move[0][0] = {{{1.0 - p13 - p14, 0.0}, {0.0, 1.0 - p23}}};
  chain.move[0][1] = {{{p13, p14}, {p23, 0.0}}};
  chain.move[1][0] = {{{p31, p32}, {1.0, 0.0}}};
  chain.move[1][1] = {{{1.0 - p31 - p32, 0.0}, {0.0, 0.0}}};
  chain.start = stationary_start(chain.move);
  return chain;
}

void markov4_maximise(const MoveCounts& n, ChainParameters& t) {
  const double from1 = n[0][0][0][0] + n[0][1][0][0] + n[0][1][0][1];
  const double from2 = n[0][0][1][1] + n[0][1][1][0];
  const double from3 = n[1][1][0][0] + n[1][0][0][0] + n[1][0][0][1];
  t[0] = share(n[0][1][0][0], from1, t[0]);
  t[4] = share(n[0][1][0][1], from1, t[4]);
  t[3] = share(n[0][1][1][0], from2, t[3]);
  t[1] = share(n[1][0][0][0], from3, t[1]);
  t[2] = share(n[1][0][0][1], from3, t[2]);
}

bool markov4_possible(const ChainParameters& t) {
  for (std::size_t k = 0; k < 5; ++k) {
    if (!within_one(t[k])) {
      return false;
    }
  }
  return t[0] + t[4] <= 1.0 && t[1] + t[2] <= 1.0;
}

double clamp(double x, double low, double high) { return std::min(std::max(x, low), high); }

}  // namespace

const ChainModel GILBERT_ELLIOTT_CHAIN = {4, gilbert_elliott_chain, gilbert_elliott_maximise,
                                          gilbert_elliott_canonical, gilbert_elliott_possible};
const ChainModel MARKOV4_CHAIN = {5, markov4_chain, markov4_maximise, nullptr, markov4_possible};

ChainParameters gilbert_elliott_of_gilbert(double enter, double leave) {
  return {enter, leave, 1.0, 0.0, 0.0};
}

ChainParameters markov4_of_gilbert(double enter, double leave) {
  return {enter, leave, 0.0, 1.0, 0.0};
}

// A probability the iteration starts at 0 or 1 stays there. So the first
// start of each model is the gilbert fit's chain, which both models hold
// (the losses of gilbert-elliott's states held at 100 and 0, markov4's
// states 2 and 4 never entered), and since the iteration never loses
// likelihood, no fit is less likely than gilbert's. The gilbert fit is
// the start rather than the moves' own counts: those leave out the first
// frame, and on a pattern that starts with the only burst they make the
// first frame impossible. The others lie inside the ranges.
std::vector<ChainParameters> gilbert_elliott_starts(const ChainHints& h) {
  const double p = clamp(h.enter, 1e-4, 0.5);
  const double q = clamp(h.leave, 1e-3, 0.9);
  const double r = clamp(h.rate, 1e-4, 0.5);
  return {
      gilbert_elliott_of_gilbert(h.gilbert_enter, h.gilbert_leave),
      {p, q, 0.98, 0.02 * r},                        // near gilbert
      {p / 3, q / 3, 0.7, 0.3 * r},                  // slow states, loss in both
      {p / 2, 0.2, 0.5, 0.5 * r},                    // a bad state that loses half
      {clamp(2 * p, 1e-4, 0.5), 0.5, 0.9, 0.1 * r},  // short bad spells
      {0.02, 0.02, clamp(4 * r, 0.05, 0.95), 0.25 * r},
  };
}

std::vector<ChainParameters> markov4_starts(const ChainHints& h) {
  const double p = clamp(h.enter, 1e-4, 0.5);
  const double q = clamp(h.leave, 1e-3, 0.9);
  return {
      markov4_of_gilbert(h.gilbert_enter, h.gilbert_leave),
      {0.7 * p, 0.8 * q, 0.2 * q, 0.5, 0.3 * p},
      {0.3 * p, 0.3 * q, 0.5, 0.5, 0.7 * p},
      {0.9 * p, 0.95 * q, 0.04, 0.2, 0.1 * p},
      {0.5 * p, 0.1, 0.4, 0.8, 0.5 * p},
  };
}

}  // namespace quarnel

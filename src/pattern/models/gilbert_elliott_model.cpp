#include "pattern/models/gilbert_elliott_model.h"

#include "pattern/models/draws.h"

namespace quarnel {

namespace {

ChainMoves<2> moves_of(const GilbertElliottSettings& s) {
  const double p = s.p.probability();
  const double r = s.r.probability();
  return {{{1.0 - p, p}, {r, 1.0 - r}}};
}

// A loss threshold of 0 or 2^53 needs no draw: the frame is received or
// erased for certain.
constexpr std::uint64_t CERTAIN = std::uint64_t{1} << 53U;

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
  const double bad = p == 0.0 ? 0.0 : p / (p + r);
  return long_run_of<2>({1.0 - bad, bad}, moves_of(s),
                        {s.loss_good.probability(), s.loss_bad.probability()});
}

GilbertElliottModel::GilbertElliottModel(const GilbertElliottSettings& s,
                                         std::uint64_t seed) noexcept
    : random_(seed),
      // Bad with P / (P + R); never when P is 0, whatever R.
      start_bad_(s.p.numerator == 0 ? 0
                                    : fraction_threshold(scaled(s.p), scaled(s.p) + scaled(s.r))),
      to_bad_(fraction_threshold(scaled(s.p), PROBABILITY_SCALE)),
      to_good_(fraction_threshold(scaled(s.r), PROBABILITY_SCALE)),
      loss_{fraction_threshold(scaled(s.loss_good), PROBABILITY_SCALE),
            fraction_threshold(scaled(s.loss_bad), PROBABILITY_SCALE)} {}

void GilbertElliottModel::fill(unsigned char* erased, std::size_t count) noexcept {
  Xoshiro256 random = random_;
  bool bad = bad_;
  std::size_t i = 0;
  // Each frame: one draw for its state, then one for its loss unless the
  // state decides it.
  const auto loss_of = [&](bool in_bad) {
    const std::uint64_t threshold = loss_[in_bad ? 1 : 0];
    if (threshold == 0 || threshold == CERTAIN) {
      return static_cast<unsigned char>(threshold == CERTAIN ? 1 : 0);
    }
    return static_cast<unsigned char>(draw_below(random.next(), threshold) ? 1 : 0);
  };
  if (!started_ && count > 0) {
    started_ = true;
    bad = draw_below(random.next(), start_bad_);
    erased[i++] = loss_of(bad);
  }
  const std::uint64_t to_bad = to_bad_;
  const std::uint64_t to_good = to_good_;
  for (; i < count; ++i) {
    const std::uint64_t draw = random.next();
    bad = bad ? !draw_below(draw, to_good) : draw_below(draw, to_bad);
    erased[i] = loss_of(bad);
  }
  random_ = random;
  bad_ = bad;
}

}  // namespace quarnel

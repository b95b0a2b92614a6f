#include "pattern/models/gilbert_model.h"

#include "pattern/models/draws.h"

namespace quarnel {

BurstBound smallest_gilbert_burst(ErasureRate rate) noexcept {
  const std::uint64_t received = rate.denominator - rate.numerator;
  if (received == 0) {
    return {1, 0};
  }
  // r / (1 - r) = numerator / (denominator - numerator), at least 1.
  return rate.numerator > received ? BurstBound{rate.numerator, received} : BurstBound{1, 1};
}

bool gilbert_burst_allowed(ErasureRate rate, Decimal mean) noexcept {
  const BurstBound bound = smallest_gilbert_burst(rate);
  if (bound.denominator == 0) {
    return false;
  }
  // Cross-multiplying avoids a division and its rounding; 128 bits hold the products.
  return Uint128{mean.numerator} * bound.denominator >= Uint128{bound.numerator} * mean.denominator;
}

GilbertModel::GilbertModel(ErasureRate rate, Decimal mean_burst, std::uint64_t seed) noexcept
    : random_(seed), rate_(probability_threshold(rate.probability())) {
  const double r = rate.probability();
  if (r < 1.0) {
    const double q = 1.0 / mean_burst.value();
    leave_ = probability_threshold(q);
    enter_ = probability_threshold(r * q / (1.0 - r));
  }
}

void GilbertModel::fill(unsigned char* erased, std::size_t count) noexcept {
  std::size_t i = 0;
  if (!started_ && count > 0) {
    started_ = true;
    erased_ = draw_below(random_.next(), rate_);
    erased[i++] = erased_ ? 1 : 0;
  }
  // Copied after the first frame, whose draw advanced random_ itself.
  Xoshiro256 random = random_;
  const std::uint64_t leave = leave_;
  const std::uint64_t enter = enter_;
  bool state = erased_;
  for (; i < count; ++i) {
    const std::uint64_t draw = random.next();
    state = state ? !draw_below(draw, leave) : draw_below(draw, enter);
    erased[i] = state ? 1 : 0;
  }
  random_ = random;
  erased_ = state;
}

}  // namespace quarnel

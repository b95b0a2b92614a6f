#include "pattern/models/random_model.h"

#include "pattern/models/draws.h"

namespace quarnel {

RandomModel::RandomModel(ErasureRate rate, std::uint64_t seed) noexcept
    : random_(seed), rate_(probability_threshold(rate.probability())) {}

// The loops of the models work on local copies of their state: stores
// through `erased` (unsigned char) could alias the members, which would
// force every draw through memory.
void RandomModel::fill(unsigned char* erased, std::size_t count) noexcept {
  Xoshiro256 random = random_;
  const std::uint64_t rate = rate_;
  for (std::size_t i = 0; i < count; ++i) {
    erased[i] = draw_below(random.next(), rate) ? 1 : 0;
  }
  random_ = random;
}

}  // namespace quarnel

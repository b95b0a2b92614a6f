#include "pattern/models/exact_model.h"

#include <cstring>

#include "numbers/fraction.h"
#include "pattern/models/draws.h"

namespace quarnel {

ExactModel::ExactModel(std::uint64_t frames, ErasureRate rate, std::uint64_t seed) noexcept
    : random_(seed), to_erase_(erased_frame_count(frames, rate)), remaining_(frames) {}

void ExactModel::fill(unsigned char* erased, std::size_t count) noexcept {
  const std::size_t covered = remaining_ < count ? static_cast<std::size_t>(remaining_) : count;
  Xoshiro256 random = random_;
  std::uint64_t remaining = remaining_;
  std::uint64_t to_erase = to_erase_;
  const auto decide_32 = [&](std::uint32_t bits) {
    // When the erasures left equal the frames left, every number is below them and the rest are
    // all erased; at 0 none is. That makes the total exact.
    const bool erase =
        uniform_below_32(random, bits, static_cast<std::uint32_t>(remaining)) < to_erase;
    to_erase -= erase ? 1 : 0;
    --remaining;
    return static_cast<unsigned char>(erase ? 1 : 0);
  };
  std::size_t i = 0;
  for (; i < covered && remaining > 0xFFFFFFFFULL; ++i, --remaining) {
    const bool erase = uniform_below(random, remaining) < to_erase;
    to_erase -= erase ? 1 : 0;
    erased[i] = erase ? 1 : 0;
  }
  // A spare must go before any new draw.
  if (i < covered && has_spare_) {
    erased[i++] = decide_32(spare_);
    has_spare_ = false;
  }
  for (; i + 2 <= covered; i += 2) {
    const std::uint64_t draw = random.next();
    erased[i] = decide_32(static_cast<std::uint32_t>(draw >> 32U));
    erased[i + 1] = decide_32(static_cast<std::uint32_t>(draw));
  }
  if (i < covered) {
    const std::uint64_t draw = random.next();
    erased[i++] = decide_32(static_cast<std::uint32_t>(draw >> 32U));
    spare_ = static_cast<std::uint32_t>(draw);
    has_spare_ = true;
  }
  std::memset(erased + covered, 0, count - covered);
  random_ = random;
  remaining_ = remaining;
  to_erase_ = to_erase;
}

}  // namespace quarnel

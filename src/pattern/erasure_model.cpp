#include "pattern/erasure_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace quarnel {

namespace {

// A uniform integer below `bound` (> 0), without bias: Lemire's
// multiply-and-reject.
std::uint64_t uniform_below(Xoshiro256& random, std::uint64_t bound) noexcept {
  __extension__ using Wide = unsigned __int128;
  Wide product = Wide{random.next()} * bound;
  auto low = static_cast<std::uint64_t>(product);
  if (low < bound) {
    const std::uint64_t threshold = (0 - bound) % bound;
    while (low < threshold) {
      product = Wide{random.next()} * bound;
      low = static_cast<std::uint64_t>(product);
    }
  }
  return static_cast<std::uint64_t>(product >> 64U);
}

}  // namespace

double smallest_gilbert_burst(ErasureRate rate) noexcept {
  if (rate.numerator >= rate.denominator) {
    return std::numeric_limits<double>::infinity();
  }
  const double r = rate.probability();
  return std::max(1.0, r / (1.0 - r));
}

namespace {

std::uint64_t threshold_of(double probability) noexcept {
  return static_cast<std::uint64_t>(std::ceil(probability * 0x1.0p53));
}

}  // namespace

ErasureModel::ErasureModel(const ModelSettings& settings) noexcept
    : kind_(settings.kind),
      random_(settings.seed),
      rate_(threshold_of(settings.rate.probability())) {
  const double r = settings.rate.probability();
  if (kind_ == ModelKind::gilbert && r < 1.0) {
    const double q = 1.0 / settings.mean_burst;
    leave_ = threshold_of(q);
    enter_ = threshold_of(r * q / (1.0 - r));
  }
  if (kind_ == ModelKind::exact) {
    remaining_ = settings.frames;
    to_erase_ = erased_frame_count(settings.frames, settings.rate);
  }
}

void ErasureModel::fill(unsigned char* erased, std::size_t count) noexcept {
  switch (kind_) {
    case ModelKind::random:
      fill_random(erased, count);
      break;
    case ModelKind::gilbert:
      fill_gilbert(erased, count);
      break;
    case ModelKind::exact:
      fill_exact(erased, count);
      break;
  }
}

// The loops below work on local copies of the generator and thresholds:
// stores through `erased` (unsigned char) could alias the members, which
// would force every draw through memory.
void ErasureModel::fill_random(unsigned char* erased, std::size_t count) noexcept {
  Xoshiro256 random = random_;
  const std::uint64_t rate = rate_;
  for (std::size_t i = 0; i < count; ++i) {
    erased[i] = (random.next() >> 11U) < rate ? 1 : 0;
  }
  random_ = random;
}

void ErasureModel::fill_gilbert(unsigned char* erased, std::size_t count) noexcept {
  std::size_t i = 0;
  if (!started_ && count > 0) {
    started_ = true;
    erased_ = below(rate_);  // the steady state: erased with probability r
    erased[i++] = erased_ ? 1 : 0;
  }
  Xoshiro256 random = random_;
  const std::uint64_t leave = leave_;
  const std::uint64_t enter = enter_;
  bool state = erased_;
  for (; i < count; ++i) {
    const std::uint64_t draw = random.next() >> 11U;
    state = state ? draw >= leave : draw < enter;
    erased[i] = state ? 1 : 0;
  }
  random_ = random;
  erased_ = state;
}

namespace {

// uniform_below for bounds that fit in 32 bits, from 32 random bits; more
// are drawn only on the rare rejection.
std::uint32_t uniform_below_32(Xoshiro256& random, std::uint32_t draw,
                               std::uint32_t bound) noexcept {
  std::uint64_t product = std::uint64_t{draw} * bound;
  auto low = static_cast<std::uint32_t>(product);
  if (low < bound) {
    const std::uint32_t threshold = (0U - bound) % bound;
    while (low < threshold) {
      product = (random.next() >> 32U) * bound;
      low = static_cast<std::uint32_t>(product);
    }
  }
  return static_cast<std::uint32_t>(product >> 32U);
}

}  // namespace

void ErasureModel::fill_exact(unsigned char* erased, std::size_t count) noexcept {
  const std::size_t covered = remaining_ < count ? static_cast<std::size_t>(remaining_) : count;
  Xoshiro256 random = random_;
  std::uint64_t remaining = remaining_;
  std::uint64_t to_erase = to_erase_;
  // Erase each frame with probability (still to erase) / (frames left):
  // every set of positions comes out equally likely.
  const auto decide_32 = [&](std::uint32_t bits) {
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
  // Up to 2^32 frames left, one draw decides two frames, its high half
  // first; a low half left over waits for the next call, so the bytes do
  // not depend on how the frames are split into calls.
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
  std::memset(erased + covered, 0, count - covered);  // past the frames the model covers
  random_ = random;
  remaining_ = remaining;
  to_erase_ = to_erase;
}

}  // namespace quarnel

#include "pattern/erasure_model.h"

#include <algorithm>
#include <limits>

namespace quarnel {

namespace {

// A uniform integer below `bound` (> 0), without bias: Lemire's
// multiply-and-reject.
std::uint64_t uniform_below(SplitMix64& random, std::uint64_t bound) noexcept {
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

ErasureModel::ErasureModel(const ModelSettings& settings) noexcept
    : kind_(settings.kind), random_(settings.seed), rate_(settings.rate.probability()) {
  if (kind_ == ModelKind::gilbert && rate_ < 1.0) {
    leave_ = 1.0 / settings.mean_burst;
    enter_ = rate_ * leave_ / (1.0 - rate_);
  }
  if (kind_ == ModelKind::exact) {
    remaining_ = settings.frames;
    to_erase_ = erased_frame_count(settings.frames, settings.rate);
  }
}

bool ErasureModel::next_exact() noexcept {
  if (remaining_ == 0) {
    return false;
  }
  // Erase this frame with probability (still to erase) / (frames left):
  // every set of positions comes out equally likely.
  const bool erased = to_erase_ != 0 && uniform_below(random_, remaining_) < to_erase_;
  --remaining_;
  to_erase_ -= erased ? 1 : 0;
  return erased;
}

}  // namespace quarnel

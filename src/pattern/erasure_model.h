// The loss models that generate a pattern, frame by frame, from a seed.
//
//   random   each frame erased independently with probability r
//   gilbert  two states: from received, enter a burst with p = r q / (1 - r);
//            from erased, leave it with q = 1 / MEAN. Bursts then have mean
//            length MEAN and the long-run rate is r; the first frame is
//            erased with probability r (the model starts in its steady state)
//   exact    exactly round(frames * r) erased frames, every placement equally
//            likely (selection sampling: one pass, no memory)
//
// Everything is derived from SplitMix64 and reals from its top 53 bits, so a
// seed writes the same pattern on every platform.
#pragma once

#include <cstdint>

#include "pattern/erasure_rate.h"
#include "random/splitmix64.h"

namespace quarnel {

enum class ModelKind { random, gilbert, exact };

struct ModelSettings {
  ModelKind kind = ModelKind::random;
  ErasureRate rate;
  double mean_burst = 1.0;    // gilbert only
  std::uint64_t frames = 0;   // frames the model covers (exact needs it)
  std::uint64_t seed = 1;
};

// The smallest mean burst length a gilbert model allows at this rate:
// r / (1 - r), and at least 1. Infinite for r = 1.
[[nodiscard]] double smallest_gilbert_burst(ErasureRate rate) noexcept;

class ErasureModel {
 public:
  // The settings must be possible (for gilbert: rate below 1 and mean_burst
  // at least smallest_gilbert_burst).
  explicit ErasureModel(const ModelSettings& settings) noexcept;

  bool next() noexcept {
    switch (kind_) {
      case ModelKind::random:
        return random_.next_unit() < rate_;
      case ModelKind::gilbert:
        return next_gilbert();
      case ModelKind::exact:
        return next_exact();
    }
    return false;
  }

 private:
  bool next_gilbert() noexcept {
    const double u = random_.next_unit();
    if (!started_) {
      started_ = true;
      erased_ = u < rate_;
    } else if (erased_) {
      erased_ = !(u < leave_);
    } else {
      erased_ = u < enter_;
    }
    return erased_;
  }

  bool next_exact() noexcept;

  ModelKind kind_;
  SplitMix64 random_;
  double rate_;
  double enter_ = 0.0;  // gilbert p
  double leave_ = 1.0;  // gilbert q
  bool started_ = false;
  bool erased_ = false;
  std::uint64_t to_erase_ = 0;   // exact: erased frames still to place
  std::uint64_t remaining_ = 0;  // exact: frames still to come
};

}  // namespace quarnel

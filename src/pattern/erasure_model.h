// The loss models that generate a pattern, frame by frame, from a seed.
//
//   random   each frame erased independently with probability r
//   gilbert  two states: from received, enter a burst with p = r q / (1 - r);
//            from erased, leave it with q = 1 / MEAN. Bursts then have mean
//            length MEAN and the long-run rate is r; the first frame is
//            erased with probability r (the model starts in its steady state)
//   exact    exactly round(frames * r) erased frames, every placement equally
//            likely (selection sampling: one pass, no memory; below 2^32
//            frames left, each 64-bit draw serves two frames)
//
// Everything is drawn from xoshiro256+ and reals from its top 53 bits, so a
// seed writes the same pattern on every platform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pattern/erasure_rate.h"
#include "random/xoshiro256.h"

namespace quarnel {

enum class ModelKind { random, gilbert, exact };

struct ModelSettings {
  ModelKind kind = ModelKind::random;
  ErasureRate rate;
  double mean_burst = 1.0;   // gilbert only
  std::uint64_t frames = 0;  // frames the model covers (exact needs it)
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

  // The next `count` frames: erased[i] is 1 for an erased frame, else 0.
  void fill(unsigned char* erased, std::size_t count) noexcept;

  bool next() noexcept {
    unsigned char erased = 0;
    fill(&erased, 1);
    return erased != 0;
  }

 private:
  void fill_random(unsigned char* erased, std::size_t count) noexcept;
  void fill_gilbert(unsigned char* erased, std::size_t count) noexcept;
  void fill_exact(unsigned char* erased, std::size_t count) noexcept;

  // A real u from the top 53 bits of a draw is below p exactly when those
  // bits, as an integer, are below ceil(p * 2^53): the same decision without
  // the conversion.
  bool below(std::uint64_t threshold) noexcept { return (random_.next() >> 11U) < threshold; }

  ModelKind kind_;
  Xoshiro256 random_;
  std::uint64_t rate_;       // thresholds for below()
  std::uint64_t enter_ = 0;  // gilbert p
  std::uint64_t leave_ = 0;  // gilbert q
  bool started_ = false;
  bool erased_ = false;
  std::uint64_t to_erase_ = 0;   // exact: erased frames still to place
  std::uint64_t remaining_ = 0;  // exact: frames still to come
  std::uint32_t spare_ = 0;      // exact: the unused low half of a draw
  bool has_spare_ = false;
};

}  // namespace quarnel

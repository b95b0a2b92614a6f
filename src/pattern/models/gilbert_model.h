// The Gilbert model: two states, erased and received. From received a
// burst starts with p = r q / (1 - r); from erased it ends with q = 1 / MEAN.
// Bursts then have the mean length MEAN and the long-run rate is r. The
// first frame is erased with probability r: the chain starts in its steady
// state, so the pattern has no start-up transient.
#pragma once

#include "pattern/models/erasure_model.h"
#include "random/xoshiro256.h"

namespace quarnel {

// The shortest mean burst the model allows at `rate`: p must stay at most
// 1, so MEAN >= r / (1 - r), and a burst has at least one frame. As an
// exact fraction; the denominator is 0 for r = 1, which leaves no received
// frame to end a burst.
using BurstBound = Fraction;
[[nodiscard]] BurstBound smallest_gilbert_burst(ErasureRate rate) noexcept;

// Whether the mean burst `mean` is allowed at `rate`, compared exactly.
[[nodiscard]] bool gilbert_burst_allowed(ErasureRate rate, Decimal mean) noexcept;

class GilbertModel final : public ErasureModel {
 public:
  // `mean_burst` must be allowed at `rate`.
  GilbertModel(ErasureRate rate, Decimal mean_burst, std::uint64_t seed) noexcept;
  void fill(unsigned char* erased, std::size_t count) noexcept override;

 private:
  Xoshiro256 random_;
  std::uint64_t rate_;       // threshold of r, for the first frame
  std::uint64_t enter_ = 0;  // threshold of p
  std::uint64_t leave_ = 0;  // threshold of q
  bool started_ = false;
  bool erased_ = false;  // the state of the last frame
};

}  // namespace quarnel

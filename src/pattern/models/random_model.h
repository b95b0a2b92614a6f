// Independent loss: each frame erased with probability r, whatever came
// before.
#pragma once

#include "pattern/models/erasure_model.h"
#include "random/xoshiro256.h"

namespace quarnel {

class RandomModel final : public ErasureModel {
 public:
  RandomModel(ErasureRate rate, std::uint64_t seed) noexcept;
  void fill(unsigned char* erased, std::size_t count) noexcept override;

 private:
  Xoshiro256 random_;
  std::uint64_t rate_;  // threshold of r
};

}  // namespace quarnel

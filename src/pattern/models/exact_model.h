// Exactly round(frames x r) erased frames (halves up), every placement
// equally likely: selection sampling, one pass and no memory. Each frame is
// erased with probability (still to erase) / (frames left).
#pragma once

#include "pattern/models/erasure_model.h"
#include "random/xoshiro256.h"

namespace quarnel {

class ExactModel final : public ErasureModel {
 public:
  ExactModel(std::uint64_t frames, ErasureRate rate, std::uint64_t seed) noexcept;
  // Past the frames the model covers, every frame is received.
  void fill(unsigned char* erased, std::size_t count) noexcept override;

 private:
  Xoshiro256 random_;
  std::uint64_t to_erase_;   // erased frames still to place
  std::uint64_t remaining_;  // frames still to come
  // Up to 2^32 frames left, one 64-bit draw decides two frames, its high
  // half first. A low half left over when a call ends is kept here for the
  // next call's first frame, so the bytes do not depend on how the frames
  // are split into calls.
  std::uint32_t spare_ = 0;
  bool has_spare_ = false;
};

}  // namespace quarnel

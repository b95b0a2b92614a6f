// The Gilbert-Elliott model: two states, good and bad, as the loss models
// of the Linux network emulator take it. From good the chain moves to bad
// with P, from bad back to good with R; a frame in bad is erased with H, in
// good with K. The first frame's state is drawn from the chain's stationary
// distribution (bad with P / (P + R)), so the pattern has no start-up
// transient; its long-run rate is (P H + R K) / (P + R). With R = 1 - P,
// H = 1 and K = 0 it is independent loss at rate P.
#pragma once

#include <string>

#include "pattern/models/chain_long_run.h"
#include "pattern/models/chain_steps.h"
#include "pattern/models/erasure_model.h"
#include "random/xoshiro256.h"

namespace quarnel {

// Why the settings make no usable chain, or "" when they do.
[[nodiscard]] std::string gilbert_elliott_mistake(const GilbertElliottSettings& settings);
[[nodiscard]] LongRun gilbert_elliott_long_run(const GilbertElliottSettings& settings);

class GilbertElliottModel final : public ErasureModel {
 public:
  // The settings must be usable (gilbert_elliott_mistake gives "").
  GilbertElliottModel(const GilbertElliottSettings& settings, std::uint64_t seed) noexcept;
  void fill(unsigned char* erased, std::size_t count) noexcept override;

  // The state of the last frame filled.
  [[nodiscard]] bool in_bad() const noexcept { return bad_; }

 private:
  Xoshiro256 random_;
  // One draw a frame decides both its state and its loss: the four
  // outcomes are good received, good erased, bad received and bad erased,
  // weighted by the products of the move and the loss. The same chain as a
  // draw for each, at half the draws.
  OutcomeRow next_[2];  // from good, from bad
  OutcomeRow start_;    // the first frame, from the long run
  bool started_ = false;
  bool bad_ = false;
};

}  // namespace quarnel

// The loss models that generate a pattern from a seed, one small class
// each behind one interface, chosen once per run:
//
//   random           each frame erased independently (random_model.h)
//   gilbert          bursts of a mean length at a long-run rate
//                    (gilbert_model.h)
//   exact            an exact number of erased frames, placed uniformly
//                    (exact_model.h)
//   gilbert-elliott  two states, each with its own loss
//                    (gilbert_elliott_model.h)
//   markov4          four states: gaps, bursts, isolated losses
//                    (markov4_model.h)
//
// With frames_per_packet above 1 the model decides per packet
// (packet_model.h); its rates and counts are then of packets.
//
// Every model draws from xoshiro256+ and makes reals from its top 53 bits,
// so a seed writes the same pattern on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pattern/models/model_settings.h"

namespace quarnel {

class ErasureModel {
 public:
  ErasureModel() = default;
  ErasureModel(const ErasureModel&) = delete;
  ErasureModel& operator=(const ErasureModel&) = delete;
  virtual ~ErasureModel() = default;

  // The next `count` frames: erased[i] becomes 1 for an erased frame, else
  // 0. The frames do not depend on how they are split into calls.
  virtual void fill(unsigned char* erased, std::size_t count) noexcept = 0;
};

// The settings must be possible (gilbert: gilbert_burst_allowed).
std::unique_ptr<ErasureModel> make_erasure_model(const ModelSettings& settings);

}  // namespace quarnel

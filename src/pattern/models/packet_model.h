// Whole packets of frames: the inner model decides per packet, and a lost
// packet erases all its frames, as on a network that carries several frames
// in one packet. A packet cut short by the end of a call is carried on to
// the next, so the frames do not depend on how they are asked for.
#pragma once

#include <memory>

#include "pattern/models/erasure_model.h"

namespace quarnel {

class PacketModel final : public ErasureModel {
 public:
  PacketModel(std::unique_ptr<ErasureModel> packets, std::size_t frames_per_packet) noexcept
      : packets_(std::move(packets)), frames_per_packet_(frames_per_packet) {}
  void fill(unsigned char* erased, std::size_t count) noexcept override;

 private:
  static constexpr std::size_t DECISIONS = 1024;

  std::unique_ptr<ErasureModel> packets_;
  std::size_t frames_per_packet_;
  std::size_t left_ = 0;       // frames of the current packet still to give
  unsigned char current_ = 0;  // what the current packet holds
  unsigned char decisions_[DECISIONS];
};

}  // namespace quarnel

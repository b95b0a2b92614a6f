/*
 * Stretches each decision of the inner model over frames_per_packet_ frames, after first giving
 * out what the previous call left of its packet.
 */
#include "pattern/models/packet_model.h"

#include <algorithm>
#include <cstring>

namespace quarnel {

void PacketModel::fill(unsigned char* erased, std::size_t count) noexcept {
  std::size_t i = std::min(left_, count);
  std::memset(erased, current_, i);
  left_ -= i;
  while (i < count) {
    // Just the packets these frames need: the last may run past `count`.
    const std::size_t wanted = (count - i + frames_per_packet_ - 1) / frames_per_packet_;
    const std::size_t packets = std::min(wanted, DECISIONS);
    packets_->fill(decisions_, packets);
    for (std::size_t k = 0; k < packets; ++k) {
      const std::size_t frames = std::min(frames_per_packet_, count - i);
      std::memset(erased + i, decisions_[k], frames);
      i += frames;
      current_ = decisions_[k];
      // With 4 frames a packet and a count of 6, two decisions are drawn and left_ ends at 2.
      left_ = frames_per_packet_ - frames;
    }
  }
}

}  // namespace quarnel

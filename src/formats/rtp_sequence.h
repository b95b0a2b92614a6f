// RTP sequence numbers extended past their 16-bit wrap (RFC 3550,
// appendix A.1), counted from the first one seen: each is taken the
// nearer way round the circle from the highest so far (up to 32767 ahead,
// up to 32768 behind), so a packet that comes late or again keeps its
// number, and one from before the first is below 0.
#pragma once

#include <cstdint>

namespace quarnel {

class RtpSequence {
 public:
  [[nodiscard]] std::int64_t extend(std::uint16_t sequence) noexcept {
    if (!started_) {
      started_ = true;
      highest_ = 0;
      highest_sequence_ = sequence;
      return 0;
    }
    const auto step =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence - highest_sequence_));
    const std::int64_t extended = highest_ + step;
    if (step > 0) {
      highest_ = extended;
      highest_sequence_ = sequence;
    }
    return extended;
  }

 private:
  bool started_ = false;
  std::int64_t highest_ = 0;
  std::uint16_t highest_sequence_ = 0;
};

}  // namespace quarnel

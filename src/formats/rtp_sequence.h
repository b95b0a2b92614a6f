// RTP sequence numbers extended past their 16-bit wrap (RFC 3550,
// appendix A.1), counted from the first one seen: each is taken the
// nearer way round the circle from the highest so far, so a packet that
// comes late or again keeps its number, and one from before the first is
// below 0. As rtp reads a stream, a number more than MAX_JUMP ahead of the
// highest or behind it is a stray (a restarted sender, a packet of
// another stream): it gets no number, unless the packet after it follows
// it in sequence, which makes the jump real (RFC 3550's probation: an
// outage, or a sender that started again).
#pragma once

#include <cstdint>
#include <optional>

namespace quarnel {

class RtpSequence {
 public:
  static constexpr std::int64_t MAX_JUMP = 3000;

  [[nodiscard]] std::optional<std::int64_t> extend(std::uint16_t sequence) noexcept {
    if (!started_) {
      started_ = true;
      highest_sequence_ = sequence;
      return 0;
    }
    const auto step =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence - highest_sequence_));
    const bool stray = step > MAX_JUMP || step < -MAX_JUMP;
    if (stray && !(probation_ && sequence == after_stray_)) {
      probation_ = true;
      after_stray_ = static_cast<std::uint16_t>(sequence + 1);
      return std::nullopt;
    }
    probation_ = false;
    const std::int64_t extended = highest_ + step;
    if (step > 0) {
      highest_ = extended;
      highest_sequence_ = sequence;
    }
    return extended;
  }

 private:
  bool started_ = false;
  bool probation_ = false;         // the packet before was a stray...
  std::uint16_t after_stray_ = 0;  // ...and this number would confirm it
  std::int64_t highest_ = 0;
  std::uint16_t highest_sequence_ = 0;
};

}  // namespace quarnel

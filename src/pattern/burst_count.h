// The few figures that generate and check report (frames and erased
// frames, and for generate bursts), counted eight frames at a time without
// a branch: a fraction of what the full statistics cost, which matters at
// 10^8 frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pattern/eight_frames.h"

namespace quarnel {

class BurstCount {
 public:
  // The next `count` frames; erased[i] is 1 for an erased frame, else 0.
  void add(const unsigned char* erased, std::size_t count) noexcept {
    std::uint64_t total = 0;
    std::uint64_t starts = 0;
    std::uint64_t previous = previous_;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
      const std::uint64_t eight = load_eight_frames(erased + i);
      // A burst starts where a frame is erased and the one before is not.
      const std::uint64_t started = eight & ~((eight << 8U) | previous);
      total += erased_of_eight(eight);
      starts += erased_of_eight(started);
      previous = eight >> 56U;
    }
    for (; i < count; ++i) {
      total += erased[i];
      starts += erased[i] & (previous ^ 1U);
      previous = erased[i];
    }
    previous_ = previous;
    frames_ += count;
    erased_ += total;
    bursts_ += starts;
  }

  [[nodiscard]] std::uint64_t frames() const noexcept { return frames_; }
  [[nodiscard]] std::uint64_t erased() const noexcept { return erased_; }
  [[nodiscard]] std::uint64_t bursts() const noexcept { return bursts_; }

 private:
  std::uint64_t frames_ = 0;
  std::uint64_t erased_ = 0;
  std::uint64_t bursts_ = 0;
  std::uint64_t previous_ = 0;  // the last frame added: 1 erased
};

}  // namespace quarnel

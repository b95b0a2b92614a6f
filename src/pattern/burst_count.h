// The few figures generate reports (frames, erased frames, bursts), counted
// eight frames at a time without a branch: a fraction of what the full
// statistics cost, which matters at 10^8 frames.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
      const std::uint64_t eight = load_eight(erased + i);
      // A burst starts where a frame is erased and the one before is not.
      const std::uint64_t started = eight & ~((eight << 8U) | previous);
      total += sum_of_bytes(eight);
      starts += sum_of_bytes(started);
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
  static std::uint64_t load_eight(const unsigned char* bytes) noexcept {
    std::uint64_t eight = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&eight, bytes, sizeof eight);
    } else {
      for (unsigned k = 0; k < 8; ++k) {
        eight |= std::uint64_t{bytes[k]} << (8 * k);
      }
    }
    return eight;
  }
  // Eight bytes of 0 or 1: their sum, in the top byte of the product.
  static std::uint64_t sum_of_bytes(std::uint64_t eight) noexcept {
    return (eight * 0x0101010101010101ULL) >> 56U;
  }

  std::uint64_t frames_ = 0;
  std::uint64_t erased_ = 0;
  std::uint64_t bursts_ = 0;
  std::uint64_t previous_ = 0;  // the last frame added: 1 erased
};

}  // namespace quarnel

// What the pattern did to a frame: erased; recovery, one of the first N
// received frames after an erasure, while the decoder's state still
// carries the concealment; clean, every other received frame (those
// before the first erasure too).
#pragma once

#include <cstdint>

namespace quarnel::measure {

enum class FrameClass { erased, recovery, clean };

inline constexpr int FRAME_CLASSES = 3;

[[nodiscard]] const char* frame_class_name(FrameClass frame_class) noexcept;

class FrameClassifier {
 public:
  explicit FrameClassifier(std::uint64_t recovery_frames) noexcept
      : recovery_frames_(recovery_frames) {}

  // The class of the next frame, which the pattern erases or receives.
  FrameClass next(bool erased) noexcept {
    if (erased) {
      received_since_erasure_ = 0;
      after_erasure_ = true;
      return FrameClass::erased;
    }
    if (after_erasure_ && received_since_erasure_ < recovery_frames_) {
      ++received_since_erasure_;
      return FrameClass::recovery;
    }
    return FrameClass::clean;
  }

 private:
  std::uint64_t recovery_frames_;
  std::uint64_t received_since_erasure_ = 0;
  bool after_erasure_ = false;
};

}  // namespace quarnel::measure

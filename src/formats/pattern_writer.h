// Encodes a frame-erasure pattern in any of its forms, a frame or a block
// of frames at a time, through a fixed buffer. Once a write fails nothing
// more is written, and error() tells the caller to stop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/pattern_format.h"
#include "formats/pattern_word.h"
#include "formats/word.h"

namespace quarnel {

class PatternWriter {
 public:
  PatternWriter(int fd, PatternFormat format) noexcept : fd_(fd), format_(format) {}
  PatternWriter(const PatternWriter&) = delete;
  PatternWriter& operator=(const PatternWriter&) = delete;

  void put(bool erased) noexcept {
    ++frames_;
    if (format_ == PatternFormat::g192) [[likely]] {
      reserve(WORD_BYTES);
      store_word(buffer_ + used_, erased ? PATTERN_ERASED_FRAME : PATTERN_GOOD_FRAME);
      used_ += WORD_BYTES;
      return;
    }
    put_other(erased);
  }

  // The next `count` frames: erased[i] is 1 for an erased frame, else 0.
  void put(const unsigned char* erased, std::size_t count) noexcept;

  // Completes the last compact byte or text line and writes out the
  // buffer. Returns 0, or the errno of the first write that failed.
  int finish() noexcept;

  // 0, or the errno of the first write that failed.
  [[nodiscard]] int error() const noexcept { return error_; }
  [[nodiscard]] std::uint64_t frames() const noexcept { return frames_; }
  // The good frames a compact reader will see after the last frame: the
  // form stores whole bytes.
  [[nodiscard]] unsigned padding_frames() const noexcept;

 private:
  static constexpr std::size_t CAPACITY = 65536;

  void reserve(std::size_t bytes) noexcept {
    if (used_ + bytes > CAPACITY) [[unlikely]] {
      flush();
    }
  }
  void put_other(bool erased) noexcept;
  void flush() noexcept;

  int fd_;
  PatternFormat format_;
  int error_ = 0;
  std::uint64_t frames_ = 0;
  std::size_t used_ = 0;
  unsigned bits_ = 0;  // compact: frames gathered for the next byte
  unsigned bit_count_ = 0;
  std::size_t column_ = 0;  // text: frames on the current line
  unsigned char buffer_[CAPACITY];
};

}  // namespace quarnel

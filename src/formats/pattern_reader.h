// Decodes a frame-erasure pattern in any of its forms, streaming in
// constant memory: frame by frame, or a block of frames at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/pattern_format.h"
#include "formats/text_form.h"
#include "io/buffered_reader.h"

namespace quarnel {

class PatternReader {
 public:
  enum class Status { frame, end, invalid, read_failed };

  PatternReader(int fd, PatternFormat format) noexcept : reader_(fd), format_(format) {}

  // The next frame; `erased` says what the pattern holds for it.
  Status next(bool& erased) noexcept;

  // Up to `count` frames into erased[] (1 erased, 0 good). Returns how many
  // were read; `status` is Status::frame when all `count` were, else why
  // the pattern stopped.
  std::size_t read(unsigned char* erased, std::size_t count, Status& status) noexcept;

  [[nodiscard]] std::uint64_t frames() const noexcept { return frames_; }
  // After Status::invalid: the stored value (word, byte or character).
  // Its frame is frames() + 1.
  [[nodiscard]] std::uint32_t invalid_value() const noexcept { return invalid_value_; }
  // After Status::read_failed: the errno of the read.
  [[nodiscard]] int error() const noexcept { return reader_.error(); }
  // After Status::end: a g192 file ended in half a word, which is ignored.
  [[nodiscard]] bool odd_trailing_byte() const noexcept { return odd_trailing_byte_; }

 private:
  Status decode(bool& erased) noexcept;
  Status next_word(bool& erased, bool big_endian) noexcept;
  Status next_byte(bool& erased) noexcept;
  Status next_bit(bool& erased) noexcept;
  Status next_character(bool& erased) noexcept;
  Status end_or_failure() const noexcept {
    return reader_.error() != 0 ? Status::read_failed : Status::end;
  }

  io::BufferedReader reader_;
  PatternFormat format_;
  std::uint64_t frames_ = 0;
  std::uint32_t invalid_value_ = 0;
  bool odd_trailing_byte_ = false;
  unsigned bits_ = 0;       // compact: the rest of the current byte
  unsigned bits_left_ = 0;  // compact: frames left in it
  TextForm text_;
};

}  // namespace quarnel

// Decodes a frame-erasure pattern in any of its forms, streaming in
// constant memory, a block of frames at a time: each call decodes what the
// read buffer holds in one tight loop, and reads the file in large blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/g192_diagnosis.h"
#include "formats/pattern_format.h"
#include "formats/text_form.h"
#include "io/buffered_reader.h"

namespace quarnel {

class PatternReader {
 public:
  enum class Status { frame, end, invalid, read_failed };

  PatternReader(int fd, PatternFormat format) noexcept : reader_(fd), format_(format) {}

  // Up to `count` frames into erased[] (1 erased, 0 good). Returns how many
  // were read; `status` is Status::frame when all `count` were, else why
  // the pattern stopped. After Status::invalid every read stops there.
  std::size_t read(unsigned char* erased, std::size_t count, Status& status) noexcept;

  // The next frame; `erased` says what the pattern holds for it.
  Status next(bool& erased) noexcept;

  [[nodiscard]] std::uint64_t frames() const noexcept { return frames_; }
  // After Status::invalid: the stored value (word, byte or character).
  // Its frame is frames() + 1.
  [[nodiscard]] std::uint32_t invalid_value() const noexcept { return invalid_value_; }
  // After Status::read_failed: the errno of the read.
  [[nodiscard]] int error() const noexcept { return reader_.error(); }
  // After Status::end: a g192 file ended in half a word, which is ignored.
  [[nodiscard]] bool odd_trailing_byte() const noexcept { return odd_trailing_byte_; }

  // After Status::invalid in a g192 pattern: reads on from the invalid
  // word to the end of the file, or to `limit` words in all, and says what
  // the file looks like. error() tells whether a read failed on the way.
  G192Cause diagnose_g192(std::uint64_t limit) noexcept;

 private:
  // Each decodes what `in` holds into out[], at most `wanted` frames, and
  // returns the frames decoded; `used` is the bytes they took. A value
  // that is not the form's stops it, unused, with invalid_value_ set.
  std::size_t decode_words(const unsigned char* in, std::size_t bytes, unsigned char* out,
                           std::size_t wanted, std::size_t& used) noexcept;
  std::size_t decode_bytes(const unsigned char* in, std::size_t bytes, unsigned char* out,
                           std::size_t wanted, std::size_t& used) noexcept;
  std::size_t decode_bits(const unsigned char* in, std::size_t bytes, unsigned char* out,
                          std::size_t wanted, std::size_t& used) noexcept;
  std::size_t decode_text(const unsigned char* in, std::size_t bytes, unsigned char* out,
                          std::size_t wanted, std::size_t& used) noexcept;

  io::BufferedReader reader_;
  PatternFormat format_;
  std::uint64_t frames_ = 0;
  std::uint32_t invalid_value_ = 0;
  bool invalid_ = false;
  bool odd_trailing_byte_ = false;
  unsigned bits_ = 0;       // compact: the rest of the current byte
  unsigned bits_left_ = 0;  // compact: frames left in it
  TextForm text_;
};

}  // namespace quarnel

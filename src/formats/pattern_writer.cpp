/*
 * Encodes frames into buffer_ and passes it to io::write_all() when it fills or when finish()
 * runs. Least-significant-byte-first words are stored directly by both put() overloads; other
 * forms go through put_other(). A partly filled compact byte and the text column carry over
 * between calls, so finish() has to follow the last frame.
 */
#include "formats/pattern_writer.h"

#include "formats/text_form.h"

#include "io/transfer.h"

namespace quarnel {

void PatternWriter::flush() noexcept {
  if (error_ == 0 && used_ > 0) {
    error_ = io::write_all(fd_, buffer_, used_);
  }
  // Emptied even after a failure: reserve() relies on this for room, and later frames would
  // otherwise run past buffer_.
  used_ = 0;
}

void PatternWriter::put_other(bool erased) noexcept {
  switch (format_) {
    case PatternFormat::g192:
      break;  // handled inline
    case PatternFormat::g192_be:
      reserve(WORD_BYTES);
      store_word_msb_first(buffer_ + used_, erased ? PATTERN_ERASED_FRAME : PATTERN_GOOD_FRAME);
      used_ += WORD_BYTES;
      break;
    case PatternFormat::byte:
      reserve(1);
      buffer_[used_++] = erased ? BYTE_ERASED_FRAME : BYTE_GOOD_FRAME;
      break;
    case PatternFormat::compact:
      // The earliest frame takes the lowest bit: erased, good, erased gives binary 101, or 5.
      bits_ |= (erased ? 1U : 0U) << bit_count_;
      if (++bit_count_ == COMPACT_FRAMES_PER_BYTE) {
        reserve(1);
        buffer_[used_++] = static_cast<unsigned char>(bits_);
        bits_ = 0;
        bit_count_ = 0;
      }
      break;
    case PatternFormat::text:
      reserve(2);
      // The line end is written before the 81st frame, not after the 80th, hence room for two
      // bytes.
      if (column_ == TEXT_FRAMES_PER_LINE) {
        buffer_[used_++] = '\n';
        column_ = 0;
      }
      buffer_[used_++] = erased ? TEXT_ERASED_FRAME : TEXT_GOOD_FRAME;
      ++column_;
      break;
  }
}

void PatternWriter::put(const unsigned char* erased, std::size_t count) noexcept {
  frames_ += count;
  if (format_ != PatternFormat::g192) {
    for (std::size_t i = 0; i < count; ++i) {
      put_other(erased[i] != 0);
    }
    return;
  }
  while (count > 0) {
    reserve(WORD_BYTES);
    // At least 1 after reserve(). With used_ at 65530, room is 3, so 10 frames go as 3, then 7.
    const std::size_t room = (CAPACITY - used_) / WORD_BYTES;
    const std::size_t now = count < room ? count : room;
    unsigned char* out = buffer_ + used_;
    // The two words differ only in their low bit: 0x6B21 - erased.
    static_assert(PATTERN_GOOD_FRAME - PATTERN_ERASED_FRAME == 1);
    for (std::size_t i = 0; i < now; ++i) {
      // Needs erased[i] to be exactly 0 or 1: 0x21 - 1 gives 0x20, while 2 would give an invalid
      // word.
      out[i * WORD_BYTES] = static_cast<unsigned char>((PATTERN_GOOD_FRAME & 0xFFU) - erased[i]);
      out[i * WORD_BYTES + 1] = PATTERN_GOOD_FRAME >> 8U;
    }
    used_ += now * WORD_BYTES;
    erased += now;
    count -= now;
  }
}

unsigned PatternWriter::padding_frames() const noexcept {
  if (format_ != PatternFormat::compact) {
    return 0;
  }
  const auto used = static_cast<unsigned>(frames_ % COMPACT_FRAMES_PER_BYTE);
  return used == 0 ? 0 : COMPACT_FRAMES_PER_BYTE - used;
}

int PatternWriter::finish() noexcept {
  if (format_ == PatternFormat::compact && bit_count_ > 0) {
    reserve(1);
    buffer_[used_++] = static_cast<unsigned char>(bits_);  // padded with received
    bits_ = 0;
    bit_count_ = 0;
  }
  if (format_ == PatternFormat::text && column_ > 0) {
    reserve(1);
    buffer_[used_++] = '\n';
    column_ = 0;
  }
  flush();
  return error_;
}

}  // namespace quarnel

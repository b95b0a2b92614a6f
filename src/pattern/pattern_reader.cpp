/*
 * Decodes a stored pattern one frame per call: next picks the decoder by format and counts the
 * calls that give a frame. The decoders ask reader_ for bytes, look at them and then consume them,
 * and a short fill goes to end_or_failure. What spans calls, such as the rest of a compact byte,
 * is kept in members.
 */
#include "pattern/pattern_reader.h"

#include "formats/pattern_word.h"
#include "formats/word.h"

namespace quarnel {

PatternReader::Status PatternReader::next(bool& erased) noexcept {
  Status status = Status::end;
  switch (format_) {
    case PatternFormat::g192:
      status = next_word(erased, false);
      break;
    case PatternFormat::g192_be:
      status = next_word(erased, true);
      break;
    case PatternFormat::byte:
      status = next_byte(erased);
      break;
    case PatternFormat::compact:
      status = next_bit(erased);
      break;
    case PatternFormat::text:
      status = next_character(erased);
      break;
  }
  if (status == Status::frame) {
    ++frames_;
  }
  return status;
}

PatternReader::Status PatternReader::next_word(bool& erased, bool big_endian) noexcept {
  if (!reader_.fill(WORD_BYTES)) {
    // A lone last byte is half a word; it is noted here because it never becomes a frame.
    odd_trailing_byte_ = reader_.available() == 1;
    return end_or_failure();
  }
  const unsigned char* bytes = reader_.data();
  const std::uint16_t word = big_endian ? load_word_msb_first(bytes) : load_word(bytes);
  reader_.consume(WORD_BYTES);
  switch (classify_pattern_word(word)) {
    case PatternWord::erased:
      erased = true;
      return Status::frame;
    case PatternWord::good:
      erased = false;
      return Status::frame;
    case PatternWord::invalid:
      break;
  }
  // The word is already consumed and `erased` is left as it was.
  invalid_value_ = word;
  return Status::invalid;
}

PatternReader::Status PatternReader::next_byte(bool& erased) noexcept {
  if (!reader_.fill(1)) {
    return end_or_failure();
  }
  const unsigned char byte = *reader_.data();
  reader_.consume(1);
  if (!is_pattern_byte(byte)) {
    invalid_value_ = byte;
    return Status::invalid;
  }
  erased = byte == BYTE_ERASED;
  return Status::frame;
}

// The byte 0x05 gives erased, received, erased, then five received. Padding bits in the last byte
// come out as frames too.
PatternReader::Status PatternReader::next_bit(bool& erased) noexcept {
  if (bits_left_ == 0) {
    if (!reader_.fill(1)) {
      return end_or_failure();
    }
    bits_ = *reader_.data();
    bits_left_ = 8;
    reader_.consume(1);
  }
  erased = (bits_ & 1U) != 0;
  bits_ >>= 1U;
  --bits_left_;
  return Status::frame;
}

PatternReader::Status PatternReader::next_character(bool& erased) noexcept {
  for (;;) {
    if (!reader_.fill(1)) {
      return end_or_failure();
    }
    const unsigned char c = *reader_.data();
    reader_.consume(1);
    // Tested before in_comment_, since only a line break ends a comment.
    if (c == '\n') {
      line_start_ = true;
      in_comment_ = false;
      continue;
    }
    if (in_comment_ || c == ' ' || c == '\t' || c == '\r') {
      continue;
    }
    if (c == '#' && line_start_) {
      in_comment_ = true;
      continue;
    }
    // Blanks leave line_start_ alone, so an indented '#' still opens a comment, but one after a
    // frame is invalid.
    line_start_ = false;
    if (c == '.' || c == '0') {
      erased = false;
      return Status::frame;
    }
    if (c == 'X' || c == 'x' || c == '1') {
      erased = true;
      return Status::frame;
    }
    invalid_value_ = c;
    return Status::invalid;
  }
}

}  // namespace quarnel

#include "formats/pattern_reader.h"

#include "formats/pattern_word.h"
#include "formats/word.h"

namespace quarnel {

PatternReader::Status PatternReader::next(bool& erased) noexcept {
  const Status status = decode(erased);
  if (status == Status::frame) {
    ++frames_;
  }
  return status;
}

std::size_t PatternReader::read(unsigned char* erased, std::size_t count, Status& status) noexcept {
  status = Status::frame;
  std::size_t i = 0;
  bool frame_erased = false;
  for (; i < count; ++i) {
    status = decode(frame_erased);
    if (status != Status::frame) {
      break;
    }
    erased[i] = frame_erased ? 1 : 0;
  }
  frames_ += i;
  return i;
}

PatternReader::Status PatternReader::decode(bool& erased) noexcept {
  switch (format_) {
    case PatternFormat::g192:
      return next_word(erased, false);
    case PatternFormat::g192_be:
      return next_word(erased, true);
    case PatternFormat::byte:
      return next_byte(erased);
    case PatternFormat::compact:
      return next_bit(erased);
    case PatternFormat::text:
      return next_character(erased);
  }
  return Status::end;
}

PatternReader::Status PatternReader::next_word(bool& erased, bool big_endian) noexcept {
  if (!reader_.fill(WORD_BYTES)) {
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
  erased = byte == BYTE_ERASED_FRAME;
  return Status::frame;
}

PatternReader::Status PatternReader::next_bit(bool& erased) noexcept {
  if (bits_left_ == 0) {
    if (!reader_.fill(1)) {
      return end_or_failure();
    }
    bits_ = *reader_.data();
    bits_left_ = COMPACT_FRAMES_PER_BYTE;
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
    switch (text_.next(c)) {
      case TextForm::Kind::ignored:
        continue;
      case TextForm::Kind::good:
        erased = false;
        return Status::frame;
      case TextForm::Kind::erased:
        erased = true;
        return Status::frame;
      case TextForm::Kind::invalid:
        break;
    }
    invalid_value_ = c;
    return Status::invalid;
  }
}

}  // namespace quarnel

#include "formats/g192_diagnosis.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "formats/amr_storage.h"
#include "formats/bitstream_frame.h"
#include "formats/pattern_format.h"
#include "formats/pattern_word.h"
#include "formats/word.h"

namespace quarnel {

namespace {

constexpr std::uint16_t SOFT_BIT_ZERO = 0x007F;
constexpr std::uint16_t SOFT_BIT_ONE = 0x0081;

constexpr unsigned soft_bit(std::uint16_t word) noexcept {
  return word == SOFT_BIT_ZERO || word == SOFT_BIT_ONE ? 1 : 0;
}

bool starts_with(const unsigned char* bytes, std::size_t size, std::string_view magic,
                 std::size_t at = 0) noexcept {
  return size >= at + magic.size() && std::memcmp(bytes + at, magic.data(), magic.size()) == 0;
}

}  // namespace

G192Cause file_kind(const unsigned char* bytes, std::size_t size) noexcept {
  const std::string_view pcap_magics[] = {"\xD4\xC3\xB2\xA1", "\xA1\xB2\xC3\xD4",
                                          "\x4D\x3C\xB2\xA1", "\xA1\xB2\x3C\x4D"};
  if (starts_with(bytes, size, AMR_STORAGE.magic) ||
      starts_with(bytes, size, AMR_MULTICHANNEL_MAGIC)) {
    return G192Cause::amr_storage;
  }
  if (starts_with(bytes, size, AMR_WB_STORAGE.magic) ||
      starts_with(bytes, size, AMR_WB_MULTICHANNEL_MAGIC)) {
    return G192Cause::amr_wb_storage;
  }
  if (starts_with(bytes, size, "RIFF") && starts_with(bytes, size, "WAVE", 8)) {
    return G192Cause::wav;
  }
  if (starts_with(bytes, size, "OggS")) {
    return G192Cause::ogg;
  }
  for (const std::string_view magic : pcap_magics) {
    if (starts_with(bytes, size, magic)) {
      return G192Cause::pcap;
    }
  }
  // A section header block: its type, then its byte-order magic either way.
  if (starts_with(bytes, size, "\x0A\x0D\x0D\x0A") &&
      (starts_with(bytes, size, "\x4D\x3C\x2B\x1A", 8) ||
       starts_with(bytes, size, "\x1A\x2B\x3C\x4D", 8))) {
    return G192Cause::pcapng;
  }
  return G192Cause::unknown;
}

G192Diagnosis::G192Diagnosis(std::uint64_t valid_words) noexcept
    : words_(valid_words),
      headed_(valid_words > 0),
      at_start_(valid_words == 0),
      big_endian_(valid_words == 0),
      bytes_(valid_words == 0),
      text_(valid_words == 0) {}

// Call only while text_ is true: text_ is set from this one byte, so a fitting byte after a bad
// one would open the form again.
void G192Diagnosis::add_text(unsigned char c) noexcept {
  const TextForm::Kind kind = text_form_.next(c);
  text_ = kind != TextForm::Kind::invalid;
  text_frames_ = text_frames_ || kind == TextForm::Kind::good || kind == TextForm::Kind::erased;
}

void G192Diagnosis::add_head(const unsigned char* bytes, std::size_t size) noexcept {
  const std::size_t kept = std::min(size, HEAD_BYTES - head_size_);
  std::memcpy(head_ + head_size_, bytes, kept);
  head_size_ += kept;
}

void G192Diagnosis::add_words(const unsigned char* bytes, std::size_t words) noexcept {
  if (at_start_) {
    add_head(bytes, words * WORD_BYTES);
    add_first_frame(bytes, words);
  }
  words_ += words;
  std::size_t i = 0;
  for (; i < words && (big_endian_ || bytes_ || text_); ++i) {
    const unsigned char* word = bytes + i * WORD_BYTES;
    big_endian_ =
        big_endian_ && classify_pattern_word(load_word_msb_first(word)) != PatternWord::invalid;
    bytes_ = bytes_ && is_pattern_byte(word[0]) && is_pattern_byte(word[1]);
    if (text_) {
      add_text(word[0]);
    }
    if (text_) {
      add_text(word[1]);
    }
    soft_bits_ += soft_bit(load_word(word));
  }
  std::uint64_t soft_bits = 0;
  for (; i < words; ++i) {
    soft_bits += soft_bit(load_word(bytes + i * WORD_BYTES));
  }
  soft_bits_ += soft_bits;
}

void G192Diagnosis::add_first_frame(const unsigned char* bytes, std::size_t words) noexcept {
  // Word 0 of a frame is its type; words 1 to 244 its bits.
  for (std::size_t i = 0; i < words && words_seen_ <= FRAME_BIT_WORDS; ++i, ++words_seen_) {
    const std::uint16_t word = load_word(bytes + i * WORD_BYTES);
    if (words_seen_ >= 1 && word <= 1) {
      ++frame_bits_;
      frame_ones_ += word;
    }
  }
}

void G192Diagnosis::add_odd_byte(unsigned char byte) noexcept {
  if (at_start_) {
    add_head(&byte, 1);
  }
  bytes_ = bytes_ && is_pattern_byte(byte);
  if (text_) {
    add_text(byte);
  }
}

G192Cause G192Diagnosis::cause() const noexcept {
  if (const G192Cause kind = file_kind(head_, head_size_); kind != G192Cause::unknown) {
    return kind;
  }
  if (big_endian_) {
    return G192Cause::big_endian;
  }
  // Every bit word of the first frame a bit: what quarnel reads and
  // writes, given where a pattern belongs. A file of zeros is none.
  if (frame_bits_ == FRAME_BIT_WORDS && (frame_ones_ > 0 || load_word(head_) != 0)) {
    return G192Cause::bitstream;
  }
  if (bytes_) {
    return G192Cause::byte_oriented;
  }
  if (text_ && text_frames_) {
    return G192Cause::text;
  }
  // With frame headers, half the words or more are soft bits; the common
  // generators write soft bits alone.
  if ((headed_ && 2 * soft_bits_ >= words_) || 10 * soft_bits_ >= 9 * words_) {
    return G192Cause::bit_error_pattern;
  }
  return G192Cause::unknown;
}

}  // namespace quarnel

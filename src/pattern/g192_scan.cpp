/*
 * Reads a pattern word by word and passes its frames on in blocks of 0 and 1 flags, up to the
 * first invalid word. Reading goes on after that word, to the limit or the end of input, because
 * the cause is judged from all the words read. Meanwhile each word is also tested against the
 * other forms, which a single misfit rules out, and soft bits are counted. At the end the first
 * cause that fits, in a fixed order, is reported.
 */
#include "pattern/g192_scan.h"

#include "formats/pattern_format.h"
#include "formats/pattern_word.h"
#include "formats/text_form.h"
#include "formats/word.h"
#include "io/buffered_reader.h"

namespace quarnel {

namespace {

constexpr std::uint16_t SOFT_BIT_ZERO = 0x007F;
constexpr std::uint16_t SOFT_BIT_ONE = 0x0081;

// Whether a file holds the text form, fed a byte at a time.
class TextLikeness {
 public:
  void add(unsigned char c) noexcept {
    const TextForm::Kind kind = form_.next(c);
    valid_ = valid_ && kind != TextForm::Kind::invalid;
    frames_ = frames_ || kind == TextForm::Kind::good || kind == TextForm::Kind::erased;
  }
  // At least one frame character is needed, so input without any is not taken for text even when
  // nothing in it is invalid.
  [[nodiscard]] bool is_text() const noexcept { return valid_ && frames_; }

 private:
  TextForm form_;
  bool valid_ = true;
  bool frames_ = false;
};

}  // namespace

G192Scan scan_g192(int fd, BurstStats& stats, std::uint64_t limit) {
  return scan_g192(
      fd, [&](const unsigned char* erased, std::size_t count) { stats.add(erased, count); }, limit);
}

G192Scan scan_g192(int fd, const std::function<void(const unsigned char*, std::size_t)>& on_block,
                   std::uint64_t limit) {
  io::BufferedReader reader(fd);
  constexpr std::size_t BLOCK = 4096;
  unsigned char block[BLOCK];
  std::size_t used = 0;
  G192Scan scan;
  bool all_big_endian = true;
  bool all_pattern_bytes = true;
  TextLikeness text;
  std::uint64_t soft_bits = 0;
  std::uint16_t first_word = 0;
  while (scan.words < limit && reader.fill(WORD_BYTES)) {
    const unsigned char* bytes = reader.data();
    const std::uint16_t word = load_word(bytes);
    const std::uint16_t swapped = load_word_msb_first(bytes);
    reader.consume(WORD_BYTES);
    if (scan.words++ == 0) {
      first_word = word;
    }
    const PatternWord kind = classify_pattern_word(word);
    // The word count is already raised, so frames number from 1 and 0 can stand for none found.
    if (kind == PatternWord::invalid && scan.invalid_frame == 0) {
      scan.invalid_frame = scan.words;
      scan.invalid_word = word;
    }
    if (scan.invalid_frame == 0) {
      block[used++] = kind == PatternWord::erased ? 1 : 0;
      // The buffer is filled again from the start, so the callback must take what it needs before
      // it returns.
      if (used == BLOCK) {
        on_block(block, used);
        used = 0;
      }
    }
    all_big_endian = all_big_endian && classify_pattern_word(swapped) != PatternWord::invalid;
    all_pattern_bytes = all_pattern_bytes && is_pattern_byte(bytes[0]) && is_pattern_byte(bytes[1]);
    text.add(bytes[0]);
    text.add(bytes[1]);
    soft_bits += (word == SOFT_BIT_ZERO || word == SOFT_BIT_ONE) ? 1 : 0;
  }
  // Sends the last partial block, which also holds the valid frames just before an invalid word.
  if (used > 0) {
    on_block(block, used);
  }
  scan.error = reader.error();
  // When the limit ended the loop, a left-over byte may belong to a word not asked for, so it is
  // not called odd.
  scan.odd_trailing_byte = scan.words < limit && reader.available() == 1;
  // The byte and text forms can have an odd length, so this byte counts as evidence for them.
  if (scan.odd_trailing_byte) {
    all_pattern_bytes = all_pattern_bytes && is_pattern_byte(*reader.data());
    text.add(*reader.data());
  }
  // Of ten words, five soft bits are enough when the first word is valid (2 * 5 >= 10); otherwise
  // it takes nine (10 * 9 >= 9 * 10).
  const bool headed = classify_pattern_word(first_word) != PatternWord::invalid;
  if (scan.invalid_frame == 0) {
    scan.cause = G192Cause::none;
  } else if (all_big_endian) {
    scan.cause = G192Cause::big_endian;
  } else if (all_pattern_bytes) {
    scan.cause = G192Cause::byte_oriented;
  } else if (text.is_text()) {
    scan.cause = G192Cause::text;
  } else if ((headed && 2 * soft_bits >= scan.words) || 10 * soft_bits >= 9 * scan.words) {
    // With frame headers, half the words or more are soft bits; the common
    // generators write soft bits alone.
    scan.cause = G192Cause::bit_error_pattern;
  } else {
    scan.cause = G192Cause::unknown;
  }
  return scan;
}

}  // namespace quarnel

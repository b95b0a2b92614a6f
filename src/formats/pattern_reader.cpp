/*
 * Turns the bytes of a descriptor into one 0 or 1 per frame. read() loops: it fills the buffer,
 * hands it to the decoder of the form, consumes the bytes the decoder used and counts the frames.
 * A decoder that meets a bad value records it in invalid_ and invalid_value_ and leaves it
 * unconsumed, which is where diagnose_g192() takes over. Partly used compact bytes and the text
 * state are kept in members, so a caller may split the pattern into blocks of any size.
 */
#include "formats/pattern_reader.h"

#include "formats/pattern_word.h"
#include "formats/word.h"

namespace quarnel {

namespace {

constexpr bool is_word_form(PatternFormat format) noexcept {
  return format == PatternFormat::g192 || format == PatternFormat::g192_be;
}

// Both words, in either byte order, are 0x6B20 but for their lowest bit,
// which is 1 for a good frame. Words are checked a chunk at a time, with
// no branch per word, so that the loop runs on whole vectors; only a chunk
// with an invalid word is gone through again to find it. Returns the valid
// words at the start of in[].
template <bool MSB_FIRST>
std::size_t decode_word_run(const unsigned char* in, std::size_t words,
                            unsigned char* out) noexcept {
  constexpr std::size_t CHUNK = 64;
  constexpr std::size_t LOW = MSB_FIRST ? 1 : 0;  // the byte with the word's low bits
  constexpr unsigned LOW_BYTE = PATTERN_ERASED_FRAME & 0xFFU;
  constexpr unsigned HIGH_BYTE = PATTERN_ERASED_FRAME >> 8U;
  // The mask and XOR below work only while the two frame words differ in nothing but bit 0.
  static_assert(PATTERN_GOOD_FRAME == (PATTERN_ERASED_FRAME | 1U));
  for (std::size_t start = 0; start < words; start += CHUNK) {
    const std::size_t n = words - start < CHUNK ? words - start : CHUNK;
    const unsigned char* chunk = in + start * WORD_BYTES;
    // 16-bit sums, so that a vector holds as many words as it loads.
    std::uint16_t invalid = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char* at = chunk + i * WORD_BYTES;
      const std::uint16_t word = MSB_FIRST ? load_word_msb_first(at) : load_word(at);
      // Adds nothing for a valid word: 0x6B21 & 0xFFFE is 0x6B20, and the XOR leaves 0. 0x6A21
      // leaves 0x0100, which the OR keeps to the end of the chunk.
      invalid |= static_cast<std::uint16_t>((word & 0xFFFEU) ^ PATTERN_ERASED_FRAME);
      // Bit 0 is 1 for a good frame but out[] holds 1 for an erased one, hence the flip. Entries
      // after an invalid word are written too; only the returned count says which ones hold.
      out[start + i] = static_cast<unsigned char>((word & 1U) ^ 1U);
    }
    if (invalid != 0) [[unlikely]] {
      // Needs no bound: `invalid` is non-zero only if one of these n words fails the test below.
      for (std::size_t i = 0;; ++i) {
        const unsigned low = chunk[i * WORD_BYTES + LOW];
        const unsigned high = chunk[i * WORD_BYTES + 1 - LOW];
        if ((low & 0xFEU) != LOW_BYTE || high != HIGH_BYTE) {
          return start + i;
        }
      }
    }
  }
  return words;
}

}  // namespace

std::size_t PatternReader::read(unsigned char* erased, std::size_t count, Status& status) noexcept {
  status = Status::frame;
  // diagnose_g192() may have consumed bytes since, so decoding must not start again after the
  // invalid value.
  if (invalid_) {
    status = Status::invalid;
    return 0;
  }
  // A word must be whole before it is decoded, so the word forms wait for two bytes; the others
  // can go on with one.
  const std::size_t unit = is_word_form(format_) ? WORD_BYTES : 1;
  std::size_t done = 0;
  // With a count of 0 nothing is read and the status stays `frame`.
  while (done < count) {
    // A compact byte read earlier may still hold frames.
    if (bits_left_ == 0 && !reader_.fill(unit)) {
      // A single byte left over in a word form is half a word. Frames decoded before the stop
      // still count.
      odd_trailing_byte_ = unit == WORD_BYTES && reader_.available() == 1;
      status = reader_.error() != 0 ? Status::read_failed : Status::end;
      break;
    }
    const unsigned char* in = reader_.data();
    const std::size_t bytes = reader_.available();
    std::size_t used = 0;
    switch (format_) {
      case PatternFormat::g192:
      case PatternFormat::g192_be:
        done += decode_words(in, bytes, erased + done, count - done, used);
        break;
      case PatternFormat::byte:
        done += decode_bytes(in, bytes, erased + done, count - done, used);
        break;
      case PatternFormat::compact:
        done += decode_bits(in, bytes, erased + done, count - done, used);
        break;
      case PatternFormat::text:
        // May use up layout and comments without yielding a frame; the loop then fills the buffer
        // again and goes on.
        done += decode_text(in, bytes, erased + done, count - done, used);
        break;
    }
    reader_.consume(used);
    if (invalid_) {
      status = Status::invalid;
      break;
    }
  }
  // Also reached after an invalid value, so frames() is the number of frames before it.
  frames_ += done;
  return done;
}

// Leaves `erased` as it was when no frame could be read.
PatternReader::Status PatternReader::next(bool& erased) noexcept {
  unsigned char frame = 0;
  Status status = Status::frame;
  if (read(&frame, 1, status) == 1) {
    erased = frame != 0;
  }
  return status;
}

std::size_t PatternReader::decode_words(const unsigned char* in, std::size_t bytes,
                                        unsigned char* out, std::size_t wanted,
                                        std::size_t& used) noexcept {
  // An odd byte at the end of the buffer is left out here and stays unconsumed, to be joined by
  // its other half.
  const std::size_t words = bytes / WORD_BYTES < wanted ? bytes / WORD_BYTES : wanted;
  const bool msb_first = format_ == PatternFormat::g192_be;
  const std::size_t valid =
      msb_first ? decode_word_run<true>(in, words, out) : decode_word_run<false>(in, words, out);
  used = valid * WORD_BYTES;
  if (valid < words) {
    const unsigned char* word = in + used;
    invalid_value_ = msb_first ? load_word_msb_first(word) : load_word(word);
    invalid_ = true;
  }
  return valid;
}

std::size_t PatternReader::decode_bytes(const unsigned char* in, std::size_t bytes,
                                        unsigned char* out, std::size_t wanted,
                                        std::size_t& used) noexcept {
  const std::size_t n = bytes < wanted ? bytes : wanted;
  // Like the words: 0x20 but for the lowest bit.
  unsigned invalid = 0;
  for (std::size_t i = 0; i < n; ++i) {
    invalid |= (in[i] & 0xFEU) ^ BYTE_ERASED_FRAME;
    out[i] = static_cast<unsigned char>((in[i] & 1U) ^ 1U);
  }
  used = n;
  // As with the words, the block is gone through again only when something in it is bad, to find
  // the first such byte.
  if (invalid != 0) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!is_pattern_byte(in[i])) {
        invalid_value_ = in[i];
        invalid_ = true;
        used = i;
        break;
      }
    }
  }
  // One byte is one frame, so this is the frame count as well.
  return used;
}

std::size_t PatternReader::decode_bits(const unsigned char* in, std::size_t bytes,
                                       unsigned char* out, std::size_t wanted,
                                       std::size_t& used) noexcept {
  std::size_t done = 0;
  // Frames left from a byte that an earlier call split come first. If some remain after this,
  // `done` equals `wanted`, so the steps below are skipped and cannot overwrite them.
  for (; bits_left_ > 0 && done < wanted; --bits_left_, bits_ >>= 1U) {
    out[done++] = static_cast<unsigned char>(bits_ & 1U);
  }
  used = 0;
  for (; used < bytes && wanted - done >= COMPACT_FRAMES_PER_BYTE; ++used) {
    const unsigned byte = in[used];
    for (unsigned bit = 0; bit < COMPACT_FRAMES_PER_BYTE; ++bit) {
      out[done + bit] = static_cast<unsigned char>((byte >> bit) & 1U);
    }
    done += COMPACT_FRAMES_PER_BYTE;
  }
  // Fewer than eight frames are still wanted: the byte counts as used, and its rest waits in
  // bits_. Taking 3 frames from 0x0B gives 1, 1, 0 and leaves bits_ at 1 with 5 frames to go.
  if (used < bytes && done < wanted) {
    bits_ = in[used++];
    bits_left_ = COMPACT_FRAMES_PER_BYTE;
    for (; done < wanted; --bits_left_, bits_ >>= 1U) {
      out[done++] = static_cast<unsigned char>(bits_ & 1U);
    }
  }
  return done;
}

std::size_t PatternReader::decode_text(const unsigned char* in, std::size_t bytes,
                                       unsigned char* out, std::size_t wanted,
                                       std::size_t& used) noexcept {
  std::size_t done = 0;
  for (used = 0; used < bytes && done < wanted; ++used) {
    switch (text_.next(in[used])) {
      case TextForm::Kind::ignored:
        break;
      case TextForm::Kind::good:
        out[done++] = 0;
        break;
      case TextForm::Kind::erased:
        out[done++] = 1;
        break;
      case TextForm::Kind::invalid:
        invalid_value_ = in[used];
        invalid_ = true;
        // Leaves before `used` moves on, so the bad character is not counted as used.
        return done;
    }
  }
  return done;
}

G192Cause PatternReader::diagnose_g192(std::uint64_t limit) noexcept {
  // One g192 word is one frame, so frames_ is the number of valid words already read. `limit`
  // counts those too.
  G192Diagnosis diagnosis(frames_);
  std::uint64_t words = frames_;
  while (words < limit && reader_.fill(WORD_BYTES)) {
    const std::uint64_t left = limit - words;
    const std::size_t whole = reader_.available() / WORD_BYTES;
    // Compared in 64 bits and narrowed only when smaller than `whole`, so a huge limit is not cut
    // short by the cast.
    const std::size_t now = left < whole ? static_cast<std::size_t>(left) : whole;
    diagnosis.add_words(reader_.data(), now);
    reader_.consume(now * WORD_BYTES);
    words += now;
  }
  // The half word is looked at only when the limit leaves room for it and the file really ended,
  // rather than a read failing.
  if (words < limit && reader_.error() == 0 && reader_.available() == 1) {
    diagnosis.add_odd_byte(*reader_.data());
  }
  return diagnosis.cause();
}

}  // namespace quarnel

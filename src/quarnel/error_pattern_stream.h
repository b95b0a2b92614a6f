// The error pattern as quarnel consumes it: one word per whole frame of the
// bitstream, in file order, starting again from the first word whenever the
// pattern runs out.
//
// The file is read in blocks, but a word is taken only when a frame needs
// one, so the pattern rewinds exactly when a frame finds no word left: a
// pattern as long as the bitstream never rewinds, and N words over F frames
// rewind (F - 1) / N times. A single byte left at the end of an odd-length
// file never forms a word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/pattern_word.h"
#include "formats/word.h"
#include "io/buffered_reader.h"

namespace quarnel {

struct PatternRead {
  bool ok;       // false: no word could be had, even from the start
  bool rewound;  // the pattern was started again to get this word
  std::uint16_t word;
};

class ErrorPatternStream {
 public:
  explicit ErrorPatternStream(int fd) noexcept : reader_(fd) {}

  // The next word, after at most one rewind. Fails without rewinding when
  // the read fails or the file cannot be repositioned, and after rewinding
  // when the file holds no whole word at all.
  PatternRead next_word() noexcept {
    if (reader_.available() >= WORD_BYTES) [[likely]] {
      return take_word(false);
    }
    return next_word_after_refill();
  }

  // The word that next_word() would yield, left for it to take. A rewind
  // needed to get it is made, counted and told here, and not again there.
  PatternRead peek_word() noexcept {
    const PatternRead read = next_word();
    if (read.ok) {
      reader_.unconsume(WORD_BYTES);
    }
    return read;
  }

  // The words already read and not yet taken, for a caller that takes a
  // run of them at once: ready_words() whole words at ready_data(). take()
  // takes the first `words` of them, as that many next_word() calls would.
  [[nodiscard]] std::size_t ready_words() const noexcept {
    return reader_.available() / WORD_BYTES;
  }
  [[nodiscard]] const unsigned char* ready_data() const noexcept { return reader_.data(); }
  void take(std::size_t words) noexcept { reader_.consume(words * WORD_BYTES); }

  // The pattern file's descriptor.
  [[nodiscard]] int fd() const noexcept { return reader_.fd(); }

  // How many times the pattern has been started again.
  [[nodiscard]] std::int64_t wrap_count() const noexcept { return wraps_; }

 private:
  PatternRead next_word_after_refill() noexcept;
  PatternRead take_word(bool rewound) noexcept {
    const std::uint16_t word = load_word(reader_.data());
    reader_.consume(WORD_BYTES);
    return {true, rewound, word};
  }

  io::BufferedReader reader_;
  std::int64_t wraps_ = 0;
};

}  // namespace quarnel

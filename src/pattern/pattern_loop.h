// A pattern read once and given out word after word, started again from
// its first word whenever its end is reached, as quarnel wraps its pattern
// over a longer bitstream: the wraps are counted. The relay and impair
// take their words from one, a datagram or a packet at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "formats/pattern_format.h"
#include "io/file_descriptor.h"
#include "pattern/models/erasure_model.h"

namespace quarnel {

class PatternLoop final : public ErasureModel {
 public:
  // `erased` holds one bit a word (1 erased), `length` words of it, at
  // least one.
  PatternLoop(std::vector<std::uint64_t> erased, std::uint64_t length) noexcept
      : erased_(std::move(erased)), length_(length) {}

  void fill(unsigned char* erased, std::size_t count) noexcept override;

  // Word `index` of the pattern wrapped as often as it takes, without
  // moving on.
  [[nodiscard]] bool erased_at(std::uint64_t index) const noexcept {
    const std::uint64_t at = index % length_;
    return ((erased_[at / 64] >> (at % 64)) & 1U) != 0;
  }
  [[nodiscard]] std::uint64_t length() const noexcept { return length_; }

  // Times the pattern was started again from its first word.
  [[nodiscard]] std::uint64_t wraps() const noexcept { return wraps_; }

 private:
  std::vector<std::uint64_t> erased_;
  std::uint64_t length_;
  std::uint64_t next_ = 0;  // the word given next
  std::uint64_t wraps_ = 0;
};

// The pattern at `path` (- for standard input) in `format`, read whole, a
// bit a word; null after the message when it cannot be read or holds no
// word. Its file stays open in `input`, so that an output cannot be it.
std::unique_ptr<PatternLoop> read_pattern_loop(std::string_view path, PatternFormat format,
                                               io::FileDescriptor& input);

}  // namespace quarnel

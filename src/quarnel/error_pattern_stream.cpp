#include "quarnel/error_pattern_stream.h"

namespace quarnel {

PatternRead ErrorPatternStream::next_word_after_refill() noexcept {
  if (reader_.fill(WORD_BYTES)) {
    return take_word(false);
  }
  // A failed read is not the end of the pattern: starting again would hide
  // it behind a wrap.
  if (reader_.error() != 0 || !reader_.rewind()) {
    return {false, false, 0};
  }
  ++wraps_;
  if (reader_.fill(WORD_BYTES)) {
    return take_word(true);
  }
  return {false, true, 0};
}

}  // namespace quarnel

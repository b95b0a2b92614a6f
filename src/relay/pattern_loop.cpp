#include "relay/pattern_loop.h"

namespace quarnel::relay {

void PatternLoop::fill(unsigned char* erased, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    // A word is asked for past the end: the pattern starts again, as
    // quarnel's does when a frame finds it used up.
    if (next_ == length_) {
      next_ = 0;
      ++wraps_;
    }
    erased[i] = static_cast<unsigned char>((erased_[next_ / 64] >> (next_ % 64)) & 1U);
    ++next_;
  }
}

}  // namespace quarnel::relay

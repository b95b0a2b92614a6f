#include "formats/bitstream_frame.h"

#include <algorithm>
#include <cstring>

namespace quarnel {

void mark_erased(BitstreamFrame& frame) noexcept {
  store_word(frame.bytes, ERASED_FRAME_TYPE);
  std::memset(frame.bytes + WORD_BYTES, 0, FRAME_BIT_WORDS * WORD_BYTES);
}

bool bit_words_are_binary(const unsigned char* frame, std::size_t size) noexcept {
  const std::size_t words = std::min(size / WORD_BYTES, 1 + FRAME_BIT_WORDS);
  for (std::size_t i = 1; i < words; ++i) {
    if (load_word(frame + i * WORD_BYTES) > 1) {
      return false;
    }
  }
  return true;
}

}  // namespace quarnel

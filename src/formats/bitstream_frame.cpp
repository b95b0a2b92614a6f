/*
 * Erases a frame in place, stopping before word 245 so the trailing words survive.
 */
#include "formats/bitstream_frame.h"

#include <cstring>

namespace quarnel {

void mark_erased(BitstreamFrame& frame) noexcept {
  store_word(frame.bytes, ERASED_FRAME_TYPE);
  std::memset(frame.bytes + WORD_BYTES, 0, FRAME_BIT_WORDS * WORD_BYTES);
}

}  // namespace quarnel

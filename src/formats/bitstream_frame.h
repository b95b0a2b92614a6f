// One frame of an AMR bitstream file: 250 words laid back to back with no
// header, separator or trailer.
//
//   word 0        frame type
//   words 1..244  the coded bits, one per word
//   words 245..249 trailing words
//
// Frames are never validated: whatever their words hold passes through
// unchanged unless the frame is erased.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/word.h"

namespace quarnel {

inline constexpr std::size_t FRAME_WORDS = 250;
inline constexpr std::size_t FRAME_BIT_WORDS = 244;
inline constexpr std::uint16_t ERASED_FRAME_TYPE = 3;
inline constexpr std::size_t FRAME_BYTES = FRAME_WORDS * WORD_BYTES;

// The frame exactly as it lies in the file. Kept as bytes, so a block of
// frames is read and written with no conversion and copied bit-exactly on
// any host.
struct BitstreamFrame {
  unsigned char bytes[FRAME_BYTES];
};
static_assert(sizeof(BitstreamFrame) == FRAME_BYTES);

// Makes the frame a bad frame: frame type ERASED_FRAME_TYPE, every bit word
// 0. The trailing words are left as they are.
void mark_erased(BitstreamFrame& frame) noexcept;

// Whether the bit words among the first `size` bytes of a frame (as many of
// them as there are) are all 0 or 1, as every encoder and quarnel-sample
// write them. A file whose first frame fails this is no bitstream of
// 250-word frames.
[[nodiscard]] bool bit_words_are_binary(const unsigned char* frame, std::size_t size) noexcept;

[[nodiscard]] inline std::uint16_t frame_word(const BitstreamFrame& frame,
                                              std::size_t index) noexcept {
  return load_word(frame.bytes + index * WORD_BYTES);
}

}  // namespace quarnel

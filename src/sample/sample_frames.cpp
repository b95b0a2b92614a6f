/*
 * Fills caller-supplied buffers with random sample frames, one frame a call. The bitstream
 * function keeps no state, while the storage generator carries its talkspurt or pause from one
 * call to the next. Both advance the caller's random stream, so adding, dropping or reordering a
 * draw changes the frames that follow.
 */
#include "sample/sample_frames.h"

#include <cstdint>

#include "formats/word.h"

namespace quarnel {

void make_bitstream_frame(SplitMix64& random, BitstreamFrame& frame) noexcept {
  unsigned char* bytes = frame.bytes;
  // Seven types; the ones from ERASED_FRAME_TYPE on move up by one.
  auto type = static_cast<std::uint16_t>(random.next() % 7U);
  if (type >= ERASED_FRAME_TYPE) {
    ++type;
  }
  store_word(bytes, type);
  std::uint64_t bits_left = 0;
  std::uint64_t bit_source = 0;
  for (std::size_t w = 1; w <= FRAME_BIT_WORDS; ++w, --bits_left, bit_source >>= 1U) {
    if (bits_left == 0) {
      bit_source = random.next();
      bits_left = 64;
    }
    store_word(bytes + w * WORD_BYTES, static_cast<std::uint16_t>(bit_source & 1U));
  }
  for (std::size_t w = FRAME_BIT_WORDS + 1; w < FRAME_WORDS; ++w) {
    store_word(bytes + w * WORD_BYTES, 0);
  }
}

std::size_t SampleStorageFrames::next(SplitMix64& random, unsigned char* out) noexcept {
  // left_ starts at 0 and talking_ at false, so the first call opens a talkspurt.
  if (left_ == 0) {
    talking_ = !talking_;
    if (talking_) {
      left_ = 25 + random.next() % 126;
      mode_ = static_cast<unsigned>(random.next() % format_.speech_modes);
    } else {
      left_ = 10 + random.next() % 91;
      paused_ = 0;
    }
  }
  --left_;
  unsigned type = mode_;
  if (!talking_) {
    type = paused_++ % 8 == 0 ? format_.sid_frame_type : NO_DATA_FRAME_TYPE;
  }
  const auto bits = static_cast<std::size_t>(format_.speech_bits[type]);
  const std::size_t size = format_.frame_bytes[type];
  out[0] = frame_header(type);
  std::uint64_t source = 0;
  for (std::size_t i = 1; i < size; ++i) {
    if ((i - 1) % 8 == 0) {
      source = random.next();
    }
    out[i] = static_cast<unsigned char>(source >> (8 * ((i - 1) % 8)));
  }
  if (bits % 8 != 0) {
    // With bits % 8 equal to 3 the mask's low byte is 0xE0: three speech bits stay at the top and
    // five padding bits become zero.
    out[size - 1] = static_cast<unsigned char>(out[size - 1] & (0xFFU << (8 - bits % 8)));
  }
  return size;
}

}  // namespace quarnel

// The frames of the sample bitstreams, drawn from the sample's random
// stream: each frame takes its draws in a fixed order, so the same seed
// gives the same bytes everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/amr_storage.h"
#include "formats/bitstream_frame.h"
#include "random/splitmix64.h"

namespace quarnel {

// A 250-word frame: frame type 0 to 7 but never ERASED_FRAME_TYPE, so that
// every frame of that type in an output is one the pattern erased; bit
// words 0 or 1; trailing words 0. Takes one draw for the type and one for
// each 64 bit words.
void make_bitstream_frame(SplitMix64& random, BitstreamFrame& frame) noexcept;

// The frames of a storage file as an encoder with discontinuous
// transmission writes them: talkspurts of 0.5 to 3 s (25 to 150 frames),
// each in one speech mode drawn evenly, between pauses of 0.2 to 2 s (10 to
// 100 frames) in which every eighth frame, the first included, is a
// comfort-noise (SID) frame and the others NO_DATA. Every frame has Q = 1,
// random speech bits and zero padding.
class SampleStorageFrames {
 public:
  explicit SampleStorageFrames(const StorageFormat& format) noexcept : format_(format) {}

  // The next frame at `out` (room for 61 bytes); returns its size. Takes
  // two draws at the start of a talkspurt, one at the start of a pause and
  // one for each 8 bytes of speech bits.
  std::size_t next(SplitMix64& random, unsigned char* out) noexcept;

 private:
  const StorageFormat& format_;
  bool talking_ = false;
  unsigned mode_ = 0;
  std::uint64_t left_ = 0;    // frames left of the talkspurt or pause
  std::uint64_t paused_ = 0;  // frames of the pause so far
};

}  // namespace quarnel

// The frames of the sample bitstreams, drawn from the sample's random
// stream: each frame takes its draws in a fixed order, so the same seed
// gives the same bytes everywhere.
#pragma once

#include <cstddef>

#include "formats/amr_storage.h"
#include "formats/bitstream_frame.h"
#include "random/splitmix64.h"

namespace quarnel {

// A 250-word frame: frame type 0 to 7 but never ERASED_FRAME_TYPE, so that
// every frame of that type in an output is one the pattern erased; bit
// words 0 or 1; trailing words 0. Takes one draw for the type and one for
// each 64 bit words.
void make_bitstream_frame(SplitMix64& random, BitstreamFrame& frame) noexcept;

// A storage frame at `out` (room for 61 bytes), of a type drawn evenly from
// the speech modes, comfort noise (SID) and NO_DATA, with Q = 1, random
// speech bits and zero padding. Returns its size. Takes one draw for the
// type and one for each 8 bytes.
std::size_t make_storage_frame(SplitMix64& random, const StorageFormat& format,
                               unsigned char* out) noexcept;

}  // namespace quarnel

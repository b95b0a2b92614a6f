// The two header packets that begin every logical stream of an Ogg Opus
// file (RFC 7845, section 5): the identification header "OpusHead", alone
// on the stream's first page, and the comment header "OpusTags".
#pragma once

#include <cstddef>

namespace quarnel {

inline constexpr unsigned char OPUS_HEAD_MAGIC[8] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'};

// What the identification header says about the audio packets that follow.
struct OpusHead {
  bool valid = false;
  unsigned channels = 0;
  unsigned mapping_family = 0;
  unsigned streams = 1;  // Opus streams in each packet
  unsigned coupled = 0;  // of which stereo
};

// True when the bytes begin with "OpusHead" (as far as they go, at least 8).
[[nodiscard]] bool begins_opus_head(const unsigned char* data, std::size_t size) noexcept;

// Reads an identification header packet of `size` bytes.
[[nodiscard]] OpusHead read_opus_head(const unsigned char* data, std::size_t size) noexcept;

}  // namespace quarnel

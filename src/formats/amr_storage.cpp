#include "formats/amr_storage.h"

#include <algorithm>
#include <cstring>

namespace quarnel {

StorageMagic match_storage_magic(const unsigned char* bytes, std::size_t size) noexcept {
  struct Candidate {
    std::string_view magic;
    StorageMagic kind;
  };
  static constexpr Candidate CANDIDATES[] = {
      {AMR_STORAGE.magic, StorageMagic::amr},
      {AMR_WB_STORAGE.magic, StorageMagic::amr_wb},
      {AMR_MULTICHANNEL_MAGIC, StorageMagic::multichannel},
      {AMR_WB_MULTICHANNEL_MAGIC, StorageMagic::multichannel},
      {OGG_MAGIC, StorageMagic::ogg},
  };
  bool open = false;  // some magic is still possible after more bytes
  for (const Candidate& candidate : CANDIDATES) {
    const std::size_t compared = std::min(size, candidate.magic.size());
    if (std::memcmp(bytes, candidate.magic.data(), compared) != 0) {
      continue;
    }
    if (compared == candidate.magic.size()) {
      return candidate.kind;
    }
    open = true;
  }
  return open ? StorageMagic::undecided : StorageMagic::none;
}

namespace {

// Whether the bytes are frames of `format` from the first byte on.
bool reads_as_frames(const StorageFormat& format, const unsigned char* bytes,
                     std::size_t size) noexcept {
  constexpr unsigned char PADDING = 0x83;  // bit 7 and bits 1..0 of a header
  std::size_t frames = 0;
  for (std::size_t at = 0; at < size; ++frames) {
    const unsigned char header = bytes[at];
    const std::size_t frame = format.frame_bytes[frame_type_of(header)];
    if ((header & PADDING) != 0 || frame == 0) {
      return false;
    }
    at += frame;
  }
  return frames >= HEADLESS_MIN_FRAMES;
}

}  // namespace

const StorageFormat* headless_storage_format(const unsigned char* bytes,
                                             std::size_t size) noexcept {
  const bool amr = reads_as_frames(AMR_STORAGE, bytes, size);
  const bool amr_wb = reads_as_frames(AMR_WB_STORAGE, bytes, size);
  if (amr == amr_wb) {
    return nullptr;
  }
  return amr ? &AMR_STORAGE : &AMR_WB_STORAGE;
}

}  // namespace quarnel

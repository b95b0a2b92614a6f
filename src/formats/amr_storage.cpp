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

}  // namespace quarnel

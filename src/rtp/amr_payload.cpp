#include "rtp/amr_payload.h"

namespace quarnel::rtp {

namespace {

// The bytes of the payload up to the end of entry `index`.
std::size_t entry_end(AmrLayout layout, std::size_t index) noexcept {
  if (layout == AmrLayout::octet_aligned) {
    return 2 + index;  // the CMR byte, then a byte an entry
  }
  return (4 + (index + 1) * 6 + 7) / 8;  // 4 bits of CMR, then 6 an entry
}

// The six bits F, FT and Q of entry `index`, however the layout packs them;
// the payload must hold entry_end(layout, index) bytes.
unsigned entry_bits(const unsigned char* payload, AmrLayout layout, std::size_t index) noexcept {
  if (layout == AmrLayout::octet_aligned) {
    return payload[1 + index] >> 2U;
  }
  unsigned bits = 0;
  const std::size_t first_bit = 4 + index * 6;
  for (std::size_t bit = first_bit; bit < first_bit + 6; ++bit) {
    const auto byte = static_cast<unsigned>(payload[bit / 8]);
    bits = (bits << 1U) | ((byte >> (7U - bit % 8)) & 1U);
  }
  return bits;
}

}  // namespace

AmrParse read_amr_contents(const unsigned char* payload, std::size_t captured, std::size_t length,
                           AmrLayout layout, AmrContents& contents) {
  contents.frames = 0;
  contents.damaged.clear();
  for (std::size_t index = 0;; ++index) {
    const std::size_t end = entry_end(layout, index);
    if (end > length) {
      return AmrParse::malformed;
    }
    if (end > captured) {
      return AmrParse::cut_short;
    }
    const unsigned bits = entry_bits(payload, layout, index);
    const bool follows = (bits & 0x20U) != 0;
    const bool good = (bits & 0x01U) != 0;
    if (!good && index <= 0xFFFF) {
      contents.damaged.push_back(static_cast<std::uint16_t>(index));
    }
    contents.frames = index + 1;
    if (!follows) {
      return AmrParse::read;
    }
  }
}

}  // namespace quarnel::rtp

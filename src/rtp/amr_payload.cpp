#include "rtp/amr_payload.h"

namespace quarnel::rtp {

namespace {

// The speech bits of each frame type of AMR and AMR-WB, as RFC 4867 gives
// the frame sizes. -1: a frame type that neither codec defines.
constexpr int AMR_BITS[16] = {95, 103, 118, 134, 148, 159, 204, 244, 39, 43, 38, 37, -1, -1, -1, 0};
constexpr int AMR_WB_BITS[16] = {132, 177, 253, 285, 317, 365, 397, 461,
                                 477, 40,  -1,  -1,  -1,  -1,  0,   0};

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
    return static_cast<unsigned>(payload[1 + index]) >> 2U;
  }
  const std::size_t first_bit = 4 + index * 6;
  const std::size_t byte = first_bit / 8;
  const auto shift = static_cast<unsigned>(first_bit % 8);
  // Six bits within one byte, or across two.
  unsigned window = static_cast<unsigned>(payload[byte]) << 8U;
  if (shift > 2) {
    window |= payload[byte + 1];
  }
  return (window >> (10U - shift)) & 0x3FU;
}

// Whether bits [from, to) of the payload are all zero.
bool zero_bits(const unsigned char* payload, std::size_t from, std::size_t to) noexcept {
  for (std::size_t bit = from; bit < to; ++bit) {
    if (((static_cast<unsigned>(payload[bit / 8]) >> (7U - bit % 8)) & 1U) != 0) {
      return false;
    }
  }
  return true;
}

// The payload's length in bytes if its frames are of `bits`, or 0 where a
// frame type is not one of the codec's.
std::size_t expected_length(const int (&bits)[16], const unsigned char* payload, AmrLayout layout,
                            std::size_t entries) noexcept {
  std::size_t total = 0;  // bytes (octet-aligned) or bits (bandwidth-efficient)
  for (std::size_t i = 0; i < entries; ++i) {
    const int frame_bits = bits[(entry_bits(payload, layout, i) >> 1U) & 0x0FU];
    if (frame_bits < 0) {
      return 0;
    }
    const auto frame = static_cast<std::size_t>(frame_bits);
    total += layout == AmrLayout::octet_aligned ? (frame + 7) / 8 : frame;
  }
  if (layout == AmrLayout::octet_aligned) {
    return 1 + entries + total;
  }
  return (4 + entries * 6 + total + 7) / 8;
}

// The reserved and padding bits the table can show: the CMR byte's low
// four and each entry's last two (octet-aligned). Bandwidth-efficient
// padding sits after the speech bits, checked once the length fits.
bool reserved_bits_clear(const unsigned char* payload, AmrLayout layout,
                         std::size_t entries) noexcept {
  if (layout != AmrLayout::octet_aligned) {
    return true;
  }
  if ((payload[0] & 0x0FU) != 0) {
    return false;
  }
  for (std::size_t i = 0; i < entries; ++i) {
    if ((payload[1 + i] & 0x03U) != 0) {
      return false;
    }
  }
  return true;
}

// Whether the payload fits `layout` with the frame sizes of `bits`.
bool fits_codec(const int (&bits)[16], const unsigned char* payload, std::size_t length,
                AmrLayout layout, std::size_t entries) noexcept {
  if (expected_length(bits, payload, layout, entries) != length) {
    return false;
  }
  if (layout == AmrLayout::octet_aligned) {
    return true;
  }
  // The bits after the last frame, up to the byte's end, are zero.
  std::size_t used = 4 + entries * 6;
  for (std::size_t i = 0; i < entries; ++i) {
    used += static_cast<std::size_t>(bits[(entry_bits(payload, layout, i) >> 1U) & 0x0FU]);
  }
  return zero_bits(payload, used, length * 8);
}

void judge_fit(const unsigned char* payload, std::size_t captured, std::size_t length,
               AmrLayout layout, std::size_t entries, AmrContents& contents) noexcept {
  if (captured < length || !reserved_bits_clear(payload, layout, entries)) {
    return;
  }
  contents.narrowband = fits_codec(AMR_BITS, payload, length, layout, entries);
  contents.wideband = fits_codec(AMR_WB_BITS, payload, length, layout, entries);
  contents.fits = contents.narrowband || contents.wideband;
}

}  // namespace

AmrParse read_amr_contents(const unsigned char* payload, std::size_t captured, std::size_t length,
                           AmrLayout layout, AmrContents& contents, bool check_fit) {
  contents.frames = 0;
  contents.damaged.clear();
  contents.fits = contents.narrowband = contents.wideband = false;
  for (std::size_t index = 0;; ++index) {
    const std::size_t end = entry_end(layout, index);
    if (end > length) {
      return AmrParse::malformed;
    }
    if (end > captured) {
      return AmrParse::cut_short;
    }
    const unsigned bits = entry_bits(payload, layout, index);
    if ((bits & 0x01U) == 0) {  // Q = 0
      contents.damaged.resize(index / 8 + 1, 0);
      contents.damaged[index / 8] =
          static_cast<std::uint8_t>(contents.damaged[index / 8] | (1U << (index % 8)));
    }
    if ((bits & 0x20U) == 0) {  // F = 0: the last entry
      // A payload holds at most 65,535 bytes, so the count fits.
      contents.frames = static_cast<std::uint32_t>(index + 1);
      if (check_fit) {
        judge_fit(payload, captured, length, layout, index + 1, contents);
      }
      return AmrParse::read;
    }
  }
}

bool fits_one_frame(const unsigned char* payload, std::size_t size, AmrLayout layout,
                    bool wideband) noexcept {
  if (size < entry_end(layout, 0)) {
    return false;
  }
  const unsigned entry = entry_bits(payload, layout, 0);
  if ((entry & 0x20U) != 0 || !reserved_bits_clear(payload, layout, 1)) {
    return false;  // another entry follows
  }
  return fits_codec(wideband ? AMR_WB_BITS : AMR_BITS, payload, size, layout, 1);
}

}  // namespace quarnel::rtp

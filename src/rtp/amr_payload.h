// The table of contents of an AMR or AMR-WB RTP payload (RFC 4867): how
// many frames a packet carries and which of them the sender marked as
// damaged (Q = 0). Both layouts, without interleaving or CRCs:
//
//   octet-aligned (4.4)        CMR in a byte (4 bits, 4 reserved), then a
//                              byte per entry: F (another follows), FT
//                              (4 bits), Q, 2 padding bits; each frame
//                              padded to whole bytes
//   bandwidth-efficient (4.3)  CMR in 4 bits, then 6 bits per entry: F, FT,
//                              Q; the frames' bits follow at once, and the
//                              payload is padded with zero bits to a byte
//
// Whether a payload fits a layout is told by its length: the frame types
// give the bits of every frame (AMR or AMR-WB), and padding and reserved
// bits are zero. A payload read in the wrong layout almost never adds up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarnel::rtp {

enum class AmrLayout : std::uint8_t { octet_aligned, bandwidth_efficient };

struct AmrContents {
  std::uint32_t frames = 0;
  // One bit a frame, frame i in bit i % 8 of byte i / 8: set where Q = 0.
  // Empty when no frame is damaged.
  std::vector<std::uint8_t> damaged;
  // The payload's length is what the frame types say, and its padding
  // and reserved bits are zero: the layout fits. False also when the
  // capture kept too little of the payload to tell.
  bool fits = false;
  // Which codec's frame sizes it fits by (both for a table of no-data
  // entries only); neither where it does not fit.
  bool narrowband = false;
  bool wideband = false;
};

enum class AmrParse : std::uint8_t {
  read,
  cut_short,  // the captured payload ends inside the table
  malformed,  // the whole payload ends inside the table
};

// `captured` bytes at `payload` of `length`. `contents` is refilled (its
// storage is kept between packets); `fits` and the codec are told only with `check_fit`.
[[nodiscard]] AmrParse read_amr_contents(const unsigned char* payload, std::size_t captured,
                                         std::size_t length, AmrLayout layout,
                                         AmrContents& contents, bool check_fit = true);

// Whether `size` bytes at `payload`, wholly captured, are one AMR
// (`wideband`: AMR-WB) frame that fits `layout`, as read_amr_contents
// would find it: a quick test for the packets nearly every stream sends.
[[nodiscard]] bool fits_one_frame(const unsigned char* payload, std::size_t size, AmrLayout layout,
                                  bool wideband) noexcept;

}  // namespace quarnel::rtp

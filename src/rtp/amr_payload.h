// The table of contents of an AMR or AMR-WB RTP payload (RFC 4867): how
// many frames a packet carries and which of them the sender marked as
// damaged (Q = 0). Both layouts, without interleaving or CRCs:
//
//   octet-aligned (4.4)        CMR in a byte, then a byte per entry:
//                              F (another follows), FT (4 bits), Q, 2 padding
//   bandwidth-efficient (4.3)  CMR in 4 bits, then 6 bits per entry: F, FT, Q
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarnel::rtp {

enum class AmrLayout { octet_aligned, bandwidth_efficient };

struct AmrContents {
  std::size_t frames = 0;
  std::vector<std::uint16_t> damaged;  // entries with Q = 0, in order
};

enum class AmrParse {
  read,
  cut_short,  // the captured payload ends inside the table
  malformed,  // the whole payload ends inside the table
};

// `captured` bytes at `payload` of `length`. `contents` is refilled (its
// storage is kept between packets).
[[nodiscard]] AmrParse read_amr_contents(const unsigned char* payload, std::size_t captured,
                                         std::size_t length, AmrLayout layout,
                                         AmrContents& contents);

}  // namespace quarnel::rtp

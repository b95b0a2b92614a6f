// Ogg pages (RFC 3533): the container of an Ogg Opus file. A page is
//
//   "OggS"            capture pattern, 4 bytes
//   version           1 byte, 0
//   header type       1 byte: 0x01 continued packet, 0x02 first page of its
//                     stream, 0x04 last page of its stream
//   granule position  8 bytes, least-significant first
//   serial number     4 bytes, the logical stream's
//   sequence number   4 bytes, the page's within its stream
//   CRC               4 bytes, of the whole page with this field as 0
//   segments          1 byte, the number of lacing values
//   lacing values     one byte each: a packet is the segments up to and
//                     including the first of fewer than 255 bytes; a page
//                     whose last value is 255 leaves its last packet open,
//                     to go on at the start of the next page
//   body              the segments' bytes, back to back
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel {

inline constexpr std::size_t OGG_HEADER_BYTES = 27;
inline constexpr std::size_t OGG_MAX_SEGMENTS = 255;
inline constexpr std::size_t OGG_MAX_SEGMENT_BYTES = 255;
inline constexpr std::size_t OGG_LONGEST_PAGE =
    OGG_HEADER_BYTES + OGG_MAX_SEGMENTS + OGG_MAX_SEGMENTS * OGG_MAX_SEGMENT_BYTES;
inline constexpr unsigned char OGG_CAPTURE[4] = {'O', 'g', 'g', 'S'};

inline constexpr unsigned char OGG_CONTINUED = 0x01;
inline constexpr unsigned char OGG_FIRST_PAGE = 0x02;
inline constexpr unsigned char OGG_LAST_PAGE = 0x04;

// The fields of a page's header that a writer chooses.
struct OggPageFields {
  unsigned char flags = 0;
  std::uint64_t granule = 0;
  std::uint32_t serial = 0;
  std::uint32_t sequence = 0;
};

// A whole page, checked, inside the bytes it was read from.
struct OggPage {
  const unsigned char* bytes = nullptr;  // the page, from its capture pattern
  std::size_t size = 0;                  // header, lacing and body
  OggPageFields fields;
  std::size_t segments = 0;
  const unsigned char* lacing = nullptr;
  const unsigned char* body = nullptr;
  std::size_t body_size = 0;
};

enum class OggPageStatus {
  whole,           // `page` holds it
  short_of_bytes,  // the bytes end inside the page; `needed` bytes would hold it
  no_capture,      // the bytes do not begin with "OggS"
  bad_version,     // a version other than 0
  bad_crc,         // the CRC does not match the page
};

struct OggPageRead {
  OggPageStatus status;
  std::size_t needed = 0;  // short_of_bytes: bytes the page takes, as far as known
  OggPage page;
};

// Reads the page that begins at `data`, of which `size` bytes are there.
// Never reads past `size`.
[[nodiscard]] OggPageRead read_ogg_page(const unsigned char* data, std::size_t size) noexcept;

// Writes the header of a page of `segments` lacing values, and the
// values, to `out`; the body goes after them (at OGG_HEADER_BYTES +
// segments), and then set_ogg_page_crc finishes the page.
void write_ogg_page_header(const OggPageFields& fields, const unsigned char* lacing,
                           std::size_t segments, unsigned char* out) noexcept;

// Sets the CRC of the whole page of `size` bytes at `page`.
void set_ogg_page_crc(unsigned char* page, std::size_t size) noexcept;

// Sets the CRC field of the header at `header` (as write_ogg_page_header
// leaves it, the field 0) to `crc`: ogg_crc carried over the header and
// then the body, which may lie elsewhere in pieces.
void store_ogg_page_crc(unsigned char* header, std::uint32_t crc) noexcept;

// Writes a page of `segments` lacing values and the body they describe to
// `out` (room for OGG_HEADER_BYTES + segments + body_size bytes), its CRC
// set. Returns the page's size.
std::size_t write_ogg_page(const OggPageFields& fields, const unsigned char* lacing,
                           std::size_t segments, const unsigned char* body, std::size_t body_size,
                           unsigned char* out) noexcept;

}  // namespace quarnel

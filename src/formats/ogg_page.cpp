#include "formats/ogg_page.h"

#include <cstring>

#include "formats/ogg_crc.h"

namespace quarnel {

namespace {

constexpr std::size_t VERSION_AT = 4;
constexpr std::size_t FLAGS_AT = 5;
constexpr std::size_t GRANULE_AT = 6;
constexpr std::size_t SERIAL_AT = 14;
constexpr std::size_t SEQUENCE_AT = 18;
constexpr std::size_t CRC_AT = 22;
constexpr std::size_t SEGMENTS_AT = 26;

std::uint64_t load_le(const unsigned char* bytes, std::size_t count) noexcept {
  std::uint64_t value = 0;
  for (std::size_t i = count; i-- > 0;) {
    value = (value << 8U) | bytes[i];
  }
  return value;
}

void store_le(unsigned char* bytes, std::uint64_t value, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<unsigned char>(value & 0xFFU);
    value >>= 8U;
  }
}

// The page's CRC, with the CRC field taken as zero.
std::uint32_t page_crc(const unsigned char* page, std::size_t size) noexcept {
  static constexpr unsigned char ZERO[4] = {};
  std::uint32_t crc = ogg_crc(0, page, CRC_AT);
  crc = ogg_crc(crc, ZERO, sizeof ZERO);
  return ogg_crc(crc, page + CRC_AT + 4, size - CRC_AT - 4);
}

}  // namespace

OggPageRead read_ogg_page(const unsigned char* data, std::size_t size) noexcept {
  const std::size_t compared = size < sizeof OGG_CAPTURE ? size : sizeof OGG_CAPTURE;
  // memcmp and memcpy take no null pointer, even for no bytes.
  if (compared != 0 && std::memcmp(data, OGG_CAPTURE, compared) != 0) {
    return {OggPageStatus::no_capture, 0, {}};
  }
  if (size < OGG_HEADER_BYTES) {
    return {OggPageStatus::short_of_bytes, OGG_HEADER_BYTES, {}};
  }
  if (data[VERSION_AT] != 0) {
    return {OggPageStatus::bad_version, 0, {}};
  }
  const std::size_t segments = data[SEGMENTS_AT];
  const std::size_t header = OGG_HEADER_BYTES + segments;
  if (size < header) {
    return {OggPageStatus::short_of_bytes, header, {}};
  }
  std::size_t body_size = 0;
  for (std::size_t i = 0; i < segments; ++i) {
    body_size += data[OGG_HEADER_BYTES + i];
  }
  if (size < header + body_size) {
    return {OggPageStatus::short_of_bytes, header + body_size, {}};
  }
  OggPage page;
  page.bytes = data;
  page.size = header + body_size;
  if (page_crc(data, page.size) != static_cast<std::uint32_t>(load_le(data + CRC_AT, 4))) {
    return {OggPageStatus::bad_crc, 0, {}};
  }
  page.fields.flags = data[FLAGS_AT];
  page.fields.granule = load_le(data + GRANULE_AT, 8);
  page.fields.serial = static_cast<std::uint32_t>(load_le(data + SERIAL_AT, 4));
  page.fields.sequence = static_cast<std::uint32_t>(load_le(data + SEQUENCE_AT, 4));
  page.segments = segments;
  page.lacing = data + OGG_HEADER_BYTES;
  page.body = data + header;
  page.body_size = body_size;
  return {OggPageStatus::whole, page.size, page};
}

void write_ogg_page_header(const OggPageFields& fields, const unsigned char* lacing,
                           std::size_t segments, unsigned char* out) noexcept {
  std::memcpy(out, OGG_CAPTURE, sizeof OGG_CAPTURE);
  out[VERSION_AT] = 0;
  out[FLAGS_AT] = fields.flags;
  store_le(out + GRANULE_AT, fields.granule, 8);
  store_le(out + SERIAL_AT, fields.serial, 4);
  store_le(out + SEQUENCE_AT, fields.sequence, 4);
  store_le(out + CRC_AT, 0, 4);
  out[SEGMENTS_AT] = static_cast<unsigned char>(segments);
  if (segments > 0) {  // an empty page may come without its (empty) lacing
    std::memcpy(out + OGG_HEADER_BYTES, lacing, segments);
  }
}

void set_ogg_page_crc(unsigned char* page, std::size_t size) noexcept {
  store_ogg_page_crc(page, page_crc(page, size));
}

void store_ogg_page_crc(unsigned char* header, std::uint32_t crc) noexcept {
  store_le(header + CRC_AT, crc, 4);
}

std::size_t write_ogg_page(const OggPageFields& fields, const unsigned char* lacing,
                           std::size_t segments, const unsigned char* body, std::size_t body_size,
                           unsigned char* out) noexcept {
  write_ogg_page_header(fields, lacing, segments, out);
  if (body_size > 0) {
    std::memcpy(out + OGG_HEADER_BYTES + segments, body, body_size);
  }
  const std::size_t size = OGG_HEADER_BYTES + segments + body_size;
  set_ogg_page_crc(out, size);
  return size;
}

}  // namespace quarnel

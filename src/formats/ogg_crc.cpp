#include "formats/ogg_crc.h"

#include <array>

namespace quarnel {

namespace {

constexpr std::uint32_t POLYNOMIAL = 0x04C11DB7U;

// Eight tables, so that the loop takes eight bytes a step (slicing by 8):
// TABLES[k][b] is the CRC of byte b followed by k zero bytes. Computed at
// compile time, so they cost the program's start nothing.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables make_tables() {
  Tables tables{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t crc = byte << 24U;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80000000U) != 0 ? (crc << 1U) ^ POLYNOMIAL : crc << 1U;
    }
    tables[0][byte] = crc;
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      const std::uint32_t before = tables[k - 1][byte];
      tables[k][byte] = (before << 8U) ^ tables[0][before >> 24U];
    }
  }
  return tables;
}

constexpr Tables TABLES = make_tables();

}  // namespace

std::uint32_t ogg_crc_bytewise(std::uint32_t crc, const unsigned char* data,
                               std::size_t size) noexcept {
  for (std::size_t i = 0; i < size; ++i) {
    crc = (crc << 8U) ^ TABLES[0][(crc >> 24U) ^ data[i]];
  }
  return crc;
}

std::uint32_t ogg_crc(std::uint32_t crc, const unsigned char* data, std::size_t size) noexcept {
  while (size >= 8) {
    const std::uint32_t first = crc ^ ((static_cast<std::uint32_t>(data[0]) << 24U) |
                                       (static_cast<std::uint32_t>(data[1]) << 16U) |
                                       (static_cast<std::uint32_t>(data[2]) << 8U) | data[3]);
    crc = TABLES[7][first >> 24U] ^ TABLES[6][(first >> 16U) & 0xFFU] ^
          TABLES[5][(first >> 8U) & 0xFFU] ^ TABLES[4][first & 0xFFU] ^ TABLES[3][data[4]] ^
          TABLES[2][data[5]] ^ TABLES[1][data[6]] ^ TABLES[0][data[7]];
    data += 8;
    size -= 8;
  }
  return ogg_crc_bytewise(crc, data, size);
}

}  // namespace quarnel

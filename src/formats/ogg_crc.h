// The CRC of an Ogg page (RFC 3533, section 6): CRC-32 with the generator
// polynomial 0x04C11DB7, fed most-significant bit first, starting from 0
// and with no final inversion, over the whole page with its CRC field read
// as 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel {

// Carries `crc` on over `size` bytes at `data`; start from 0. Folds with
// carry-less multiplication where the processor has it, 512 bits at a
// time where it multiplies that wide (VPCLMULQDQ with AVX-512, about three
// times as fast again), else as ogg_crc_sliced.
[[nodiscard]] std::uint32_t ogg_crc(std::uint32_t crc, const unsigned char* data,
                                    std::size_t size) noexcept;

// Whether ogg_crc may fold (the default), or must take the tables: the
// switch that turns the fast paths off, for tests that compare the two.
void allow_folded_ogg_crc(bool allowed) noexcept;

// Whether folding may take 512 bits at a time (the default), or only 128:
// for the tests that hold the two against each other.
void allow_wide_ogg_crc(bool allowed) noexcept;

// The same from tables, sixteen bytes a step: the twin that tests hold the
// folding against.
[[nodiscard]] std::uint32_t ogg_crc_sliced(std::uint32_t crc, const unsigned char* data,
                                           std::size_t size) noexcept;

// The same, a byte at a time: the slow twin of both.
[[nodiscard]] std::uint32_t ogg_crc_bytewise(std::uint32_t crc, const unsigned char* data,
                                             std::size_t size) noexcept;

}  // namespace quarnel

#include "formats/ogg_crc.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace quarnel {

namespace {

constexpr std::uint32_t POLYNOMIAL = 0x04C11DB7U;

// Sixteen tables, so that the loop takes sixteen bytes a step (slicing by
// 16), read as two 64-bit words: TABLES[k][b] is the CRC of byte b
// followed by k zero bytes. 16 KiB, which stay in the core's first-level
// cache; computed at compile time, so they cost the program's start
// nothing.
using Tables = std::array<std::array<std::uint32_t, 256>, 16>;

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

// Eight bytes as a number, the first the most significant, as the CRC
// takes them.
std::uint64_t load_big_endian(const unsigned char* data) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, data, sizeof word);
  if constexpr (std::endian::native == std::endian::little) {
    word = __builtin_bswap64(word);
  }
  return word;
}

// The CRC contributions of eight bytes in `word`, through tables
// first + 7 down to first.
std::uint32_t slice(std::uint64_t word, std::size_t first) noexcept {
  const auto high = static_cast<std::uint32_t>(word >> 32U);
  const auto low = static_cast<std::uint32_t>(word);
  return TABLES[first + 7][high >> 24U] ^ TABLES[first + 6][(high >> 16U) & 0xFFU] ^
         TABLES[first + 5][(high >> 8U) & 0xFFU] ^ TABLES[first + 4][high & 0xFFU] ^
         TABLES[first + 3][low >> 24U] ^ TABLES[first + 2][(low >> 16U) & 0xFFU] ^
         TABLES[first + 1][(low >> 8U) & 0xFFU] ^ TABLES[first][low & 0xFFU];
}

}  // namespace

std::uint32_t ogg_crc_bytewise(std::uint32_t crc, const unsigned char* data,
                               std::size_t size) noexcept {
  for (std::size_t i = 0; i < size; ++i) {
    crc = (crc << 8U) ^ TABLES[0][(crc >> 24U) ^ data[i]];
  }
  return crc;
}

std::uint32_t ogg_crc_sliced(std::uint32_t crc, const unsigned char* data,
                             std::size_t size) noexcept {
  while (size >= 16) {
    const std::uint64_t first = load_big_endian(data) ^ (static_cast<std::uint64_t>(crc) << 32U);
    const std::uint64_t second = load_big_endian(data + 8);
    crc = slice(first, 8) ^ slice(second, 0);
    data += 16;
    size -= 16;
  }
  return ogg_crc_bytewise(crc, data, size);
}

#if defined(__x86_64__)

namespace {

// x^n mod P, for the folding constants.
constexpr std::uint64_t x_power_mod(unsigned n) {
  std::uint64_t value = 1;  // x^0
  for (unsigned i = 0; i < n; ++i) {
    value <<= 1U;
    if ((value & 0x100000000ULL) != 0) {
      value ^= 0x100000000ULL | POLYNOMIAL;
    }
  }
  return value;
}

// Folding (the carry-less multiplication method of Gopal et al., "Fast CRC
// computation for generic polynomials using PCLMULQDQ", Intel, 2009): the
// message is carried as a 128-bit remainder X = H x^64 + L, bit i the
// coefficient of x^i, the first byte highest. Taking in 16 more bytes D
// makes X x^128 + D, congruent modulo P to H (x^192 mod P) + L (x^128 mod
// P) + D, which fits in 128 bits again. At the end X is congruent to the
// whole message, so the CRC is that of X's 16 bytes.
constexpr std::uint64_t FOLD_HIGH = x_power_mod(192);
constexpr std::uint64_t FOLD_LOW = x_power_mod(128);

// Four remainders side by side, each folded across the 64 bytes of all
// four, keep the multiplier busy; they are folded into one at the end.
constexpr std::uint64_t FOLD4_HIGH = x_power_mod(512 + 64);
constexpr std::uint64_t FOLD4_LOW = x_power_mod(512);

__attribute__((target("pclmul,ssse3"))) inline __m128i load_reversed(const unsigned char* data) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), reverse);
}

// X carried across the distance the constants stand for, plus `next`.
__attribute__((target("pclmul,ssse3"))) inline __m128i fold(__m128i x, __m128i constants,
                                                            __m128i next) {
  const __m128i high = _mm_clmulepi64_si128(x, constants, 0x11);
  const __m128i low = _mm_clmulepi64_si128(x, constants, 0x00);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// At least 16 bytes.
__attribute__((target("pclmul,ssse3"))) std::uint32_t ogg_crc_folded(std::uint32_t crc,
                                                                     const unsigned char* data,
                                                                     std::size_t size) noexcept {
  const __m128i by_one =
      _mm_set_epi64x(static_cast<long long>(FOLD_HIGH), static_cast<long long>(FOLD_LOW));
  const __m128i start = _mm_set_epi32(static_cast<int>(crc), 0, 0, 0);
  __m128i x = _mm_xor_si128(load_reversed(data), start);
  if (size >= 128) {
    const __m128i by_four =
        _mm_set_epi64x(static_cast<long long>(FOLD4_HIGH), static_cast<long long>(FOLD4_LOW));
    __m128i x1 = load_reversed(data + 16);
    __m128i x2 = load_reversed(data + 32);
    __m128i x3 = load_reversed(data + 48);
    data += 64;
    size -= 64;
    while (size >= 64) {
      x = fold(x, by_four, load_reversed(data));
      x1 = fold(x1, by_four, load_reversed(data + 16));
      x2 = fold(x2, by_four, load_reversed(data + 32));
      x3 = fold(x3, by_four, load_reversed(data + 48));
      data += 64;
      size -= 64;
    }
    x = fold(fold(fold(x, by_one, x1), by_one, x2), by_one, x3);
  } else {
    data += 16;
    size -= 16;
  }
  while (size >= 16) {
    x = fold(x, by_one, load_reversed(data));
    data += 16;
    size -= 16;
  }
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  alignas(16) unsigned char remainder[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(remainder), _mm_shuffle_epi8(x, reverse));
  return ogg_crc_sliced(ogg_crc_sliced(0, remainder, sizeof remainder), data, size);
}

// The same four remainders in the four lanes of one 512-bit register,
// four such registers side by side (256 bytes a step), where the processor
// multiplies 512 bits at once (VPCLMULQDQ with AVX-512). Each lane holds
// what x, x1, x2 and x3 hold above.
constexpr std::uint64_t FOLD16_HIGH = x_power_mod(2048 + 64);
constexpr std::uint64_t FOLD16_LOW = x_power_mod(2048);

__attribute__((target("avx512f,avx512bw,vpclmulqdq"))) inline __m512i load_reversed_wide(
    const unsigned char* data) {
  // Each lane's bytes the other way round, as load_reversed turns them.
  constexpr long long HIGH_BYTES = 0x0001020304050607;
  constexpr long long LOW_BYTES = 0x08090A0B0C0D0E0F;
  const __m512i reverse = _mm512_set_epi64(HIGH_BYTES, LOW_BYTES, HIGH_BYTES, LOW_BYTES, HIGH_BYTES,
                                           LOW_BYTES, HIGH_BYTES, LOW_BYTES);
  return _mm512_shuffle_epi8(_mm512_loadu_si512(data), reverse);
}

__attribute__((target("avx512f,avx512bw,vpclmulqdq"))) inline __m512i fold_wide(__m512i x,
                                                                                __m512i constants,
                                                                                __m512i next) {
  const __m512i high = _mm512_clmulepi64_epi128(x, constants, 0x11);
  const __m512i low = _mm512_clmulepi64_epi128(x, constants, 0x00);
  return _mm512_ternarylogic_epi64(high, low, next, 0x96);
}

// At least 256 bytes.
__attribute__((target("avx512f,avx512bw,vpclmulqdq"))) std::uint32_t ogg_crc_folded_wide(
    std::uint32_t crc, const unsigned char* data, std::size_t size) noexcept {
  const auto h16 = static_cast<long long>(FOLD16_HIGH);
  const auto l16 = static_cast<long long>(FOLD16_LOW);
  const __m512i by_sixteen = _mm512_set_epi64(h16, l16, h16, l16, h16, l16, h16, l16);
  const auto h4 = static_cast<long long>(FOLD4_HIGH);
  const auto l4 = static_cast<long long>(FOLD4_LOW);
  const __m512i by_four = _mm512_set_epi64(h4, l4, h4, l4, h4, l4, h4, l4);
  // The CRC so far goes into the first lane's top 32 bits, as in the
  // narrow loop.
  const __m512i start =
      _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<int>(crc), 0, 0, 0);
  __m512i x0 = _mm512_xor_si512(load_reversed_wide(data), start);
  __m512i x1 = load_reversed_wide(data + 64);
  __m512i x2 = load_reversed_wide(data + 128);
  __m512i x3 = load_reversed_wide(data + 192);
  data += 256;
  size -= 256;
  while (size >= 256) {
    x0 = fold_wide(x0, by_sixteen, load_reversed_wide(data));
    x1 = fold_wide(x1, by_sixteen, load_reversed_wide(data + 64));
    x2 = fold_wide(x2, by_sixteen, load_reversed_wide(data + 128));
    x3 = fold_wide(x3, by_sixteen, load_reversed_wide(data + 192));
    data += 256;
    size -= 256;
  }
  __m512i x = fold_wide(fold_wide(fold_wide(x0, by_four, x1), by_four, x2), by_four, x3);
  while (size >= 64) {
    x = fold_wide(x, by_four, load_reversed_wide(data));
    data += 64;
    size -= 64;
  }
  // The four lanes into one, as the narrow loop ends its four remainders.
  const __m128i by_one =
      _mm_set_epi64x(static_cast<long long>(FOLD_HIGH), static_cast<long long>(FOLD_LOW));
  constexpr __mmask8 WHOLE_LANE = 0xF;
  __m128i narrow = fold(fold(fold(_mm512_maskz_extracti32x4_epi32(WHOLE_LANE, x, 0), by_one,
                                  _mm512_maskz_extracti32x4_epi32(WHOLE_LANE, x, 1)),
                             by_one, _mm512_maskz_extracti32x4_epi32(WHOLE_LANE, x, 2)),
                        by_one, _mm512_maskz_extracti32x4_epi32(WHOLE_LANE, x, 3));
  while (size >= 16) {
    narrow = fold(narrow, by_one, load_reversed(data));
    data += 16;
    size -= 16;
  }
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  alignas(16) unsigned char remainder[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(remainder), _mm_shuffle_epi8(narrow, reverse));
  return ogg_crc_sliced(ogg_crc_sliced(0, remainder, sizeof remainder), data, size);
}

// What the processor can fold with: asked once, at the first CRC, with
// cpuid itself (the compiler's own check would run at every start,
// whatever the input). Only the loop's own thread asks.
enum class Folding : unsigned char { unknown, none, narrow, wide };
Folding folding_known = Folding::unknown;

// Whether the system saves the 512-bit registers and their masks across
// switches (XCR0: SSE, AVX, opmask and both halves of the upper state).
__attribute__((target("xsave"))) bool system_saves_wide_registers() noexcept {
  constexpr unsigned long long WIDE_STATE = 0xE6;
  return (static_cast<unsigned long long>(_xgetbv(0)) & WIDE_STATE) == WIDE_STATE;
}

Folding folding_available() noexcept {
  if (folding_known == Folding::unknown) {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    folding_known = Folding::none;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PCLMUL) != 0 &&
        (ecx & bit_SSSE3) != 0) {
      folding_known = Folding::narrow;
      const bool saved = (ecx & bit_OSXSAVE) != 0 && system_saves_wide_registers();
      if (saved && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 &&
          (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512BW) != 0 && (ecx & bit_VPCLMULQDQ) != 0) {
        folding_known = Folding::wide;
      }
    }
  }
  return folding_known;
}

}  // namespace

#endif

namespace {
bool folding_allowed = true;
bool wide_folding_allowed = true;
}  // namespace

void allow_folded_ogg_crc(bool allowed) noexcept { folding_allowed = allowed; }

void allow_wide_ogg_crc(bool allowed) noexcept { wide_folding_allowed = allowed; }

std::uint32_t ogg_crc(std::uint32_t crc, const unsigned char* data, std::size_t size) noexcept {
#if defined(__x86_64__)
  // Below a few blocks the tables are as quick, and the remainder's own
  // CRC is not worth its cost.
  if (size >= 256 && folding_allowed) {
    switch (folding_available()) {
      case Folding::wide:
        if (wide_folding_allowed) {
          return ogg_crc_folded_wide(crc, data, size);
        }
        return ogg_crc_folded(crc, data, size);
      case Folding::narrow:
        return ogg_crc_folded(crc, data, size);
      case Folding::unknown:
      case Folding::none:
        break;
    }
  }
#endif
  return ogg_crc_sliced(crc, data, size);
}

}  // namespace quarnel

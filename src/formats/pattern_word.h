// The words of an ITU-T G.192 frame-erasure pattern, one per frame, and what
// each means. quarnel accepts exactly these two values; everything else makes
// the pattern invalid.
#pragma once

#include <cstdint>

namespace quarnel {

inline constexpr std::uint16_t PATTERN_ERASED_FRAME = 0x6B20;
inline constexpr std::uint16_t PATTERN_GOOD_FRAME = 0x6B21;

enum class PatternWord { erased, good, invalid };

[[nodiscard]] constexpr PatternWord classify_pattern_word(std::uint16_t word) noexcept {
  if (word == PATTERN_ERASED_FRAME) {
    return PatternWord::erased;
  }
  if (word == PATTERN_GOOD_FRAME) {
    return PatternWord::good;
  }
  return PatternWord::invalid;
}

}  // namespace quarnel

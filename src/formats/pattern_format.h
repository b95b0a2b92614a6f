// The forms a frame-erasure pattern can be stored in. quarnel reads only
// g192; the others are what other tools write.
//
//   g192     16-bit words, least-significant byte first: 0x6B21 good
//            (received), 0x6B20 erased
//   g192-be  the same words, most-significant byte first
//   byte     one byte per frame: 0x21 good, 0x20 erased
//   compact  one bit per frame, first frame in the lowest bit of the first
//            byte: 1 erased, 0 good; the last byte padded with good frames
//   text     one character per frame (text_form.h)
#pragma once

#include <cstddef>
#include <string_view>

namespace quarnel {

enum class PatternFormat { g192, g192_be, byte, compact, text };

[[nodiscard]] const char* pattern_format_name(PatternFormat format) noexcept;

// What a single stored item is called in messages ("invalid g192 word",
// "invalid byte value", "invalid text character").
[[nodiscard]] const char* pattern_item_name(PatternFormat format) noexcept;

// The names of the forms, as options take them, in the order of
// PatternFormat. No form is guessed from a file's bytes: compact cannot be
// told from any others.
inline constexpr std::string_view PATTERN_FORMATS[] = {"g192", "g192-be", "byte", "compact",
                                                       "text"};

// The byte form: the low bytes of the g192 words.
inline constexpr unsigned char BYTE_ERASED_FRAME = 0x20;
inline constexpr unsigned char BYTE_GOOD_FRAME = 0x21;

[[nodiscard]] constexpr bool is_pattern_byte(unsigned char byte) noexcept {
  return byte == BYTE_ERASED_FRAME || byte == BYTE_GOOD_FRAME;
}

// The compact form: frames per byte.
inline constexpr unsigned COMPACT_FRAMES_PER_BYTE = 8;

}  // namespace quarnel

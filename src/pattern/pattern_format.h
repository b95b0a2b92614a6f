// The forms a frame-erasure pattern can be stored in. quarnel reads only
// g192; the others are what other tools write.
//
//   g192     16-bit words, least-significant byte first: 0x6B21 received,
//            0x6B20 erased
//   g192-be  the same words, most-significant byte first
//   byte     one byte per frame: 0x21 received, 0x20 erased
//   compact  one bit per frame, first frame in the lowest bit of the first
//            byte: 1 erased, 0 received; the last byte padded with received
//   text     one character per frame: '.' received, 'X' erased (read also
//            'x', '0' received, '1' erased); spaces, line breaks and lines
//            starting with '#' are ignored; written 80 frames to a line
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quarnel {

enum class PatternFormat { g192, g192_be, byte, compact, text };

[[nodiscard]] std::optional<PatternFormat> parse_pattern_format(std::string_view name) noexcept;
[[nodiscard]] const char* pattern_format_name(PatternFormat format) noexcept;

// What a single stored item is called in messages: "word", "byte", ...
[[nodiscard]] const char* pattern_item_name(PatternFormat format) noexcept;

inline constexpr const char* PATTERN_FORMAT_NAMES = "g192, g192-be, byte, compact, text";

inline constexpr unsigned char BYTE_ERASED = 0x20;
inline constexpr unsigned char BYTE_RECEIVED = 0x21;
inline constexpr std::size_t TEXT_FRAMES_PER_LINE = 80;

[[nodiscard]] constexpr bool is_pattern_byte(unsigned char byte) noexcept {
  return byte == BYTE_ERASED || byte == BYTE_RECEIVED;
}

}  // namespace quarnel

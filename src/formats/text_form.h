// The text form of a frame-erasure pattern: one character per frame, for
// people to read and write.
//
//   '.' good, 'X' erased; read also 'x' and '1' erased, '0' good
//   spaces, tabs and line ends are ignored anywhere
//   a line whose first character other than spaces is '#' is a comment; it
//   ends at a line feed or a carriage return
//   written 80 frames to a line
//
// TextForm reads the characters one by one: the pattern reader and the
// g192 diagnosis share it, so both agree on what text is.
#pragma once

#include <cstddef>

namespace quarnel {

inline constexpr std::size_t TEXT_FRAMES_PER_LINE = 80;
inline constexpr char TEXT_GOOD_FRAME = '.';
inline constexpr char TEXT_ERASED_FRAME = 'X';

class TextForm {
 public:
  enum class Kind { good, erased, ignored, invalid };

  Kind next(unsigned char c) noexcept {
    if (c == '\n' || c == '\r') {
      line_start_ = true;
      in_comment_ = false;
      return Kind::ignored;
    }
    if (in_comment_ || c == ' ' || c == '\t') {
      return Kind::ignored;
    }
    if (c == '#' && line_start_) {
      in_comment_ = true;
      return Kind::ignored;
    }
    line_start_ = false;
    switch (c) {
      case '.':
      case '0':
        return Kind::good;
      case 'X':
      case 'x':
      case '1':
        return Kind::erased;
      default:
        return Kind::invalid;
    }
  }

 private:
  bool line_start_ = true;   // nothing but spaces yet on this line
  bool in_comment_ = false;  // inside a '#' line
};

}  // namespace quarnel

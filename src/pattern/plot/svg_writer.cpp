/*
 * Formats each piece into a fixed stack buffer and appends it to the SVG text.
 */
#include "pattern/plot/svg_writer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace quarnel {

void SvgWriter::add(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start is just above.
  const int length = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // vsnprintf returns the untruncated length, or a negative one on error: 600 appends 511 bytes,
  // -1 none.
  text_.append(line, static_cast<std::size_t>(std::clamp<int>(length, 0, sizeof line - 1)));
}

}  // namespace quarnel

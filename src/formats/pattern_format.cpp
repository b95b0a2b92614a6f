#include "formats/pattern_format.h"

#include <cstddef>

namespace quarnel {

namespace {

// What one stored item of each form is called, in the order of PatternFormat.
constexpr const char* ITEM_NAMES[] = {"word", "word", "value", "byte", "character"};

}  // namespace

const char* pattern_format_name(PatternFormat format) noexcept {
  // The names are string literals: each ends in a NUL.
  return PATTERN_FORMATS[static_cast<std::size_t>(format)].data();
}

const char* pattern_item_name(PatternFormat format) noexcept {
  return ITEM_NAMES[static_cast<std::size_t>(format)];
}

}  // namespace quarnel

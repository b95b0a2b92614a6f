/*
 * Ties each pattern form to its option name and its noun for messages through one table. Parsing
 * searches the table by name, while the other two functions index it with the enum's value, so its
 * rows must stand in the order of PatternFormat.
 */
#include "formats/pattern_format.h"

namespace quarnel {

namespace {

struct FormatName {
  PatternFormat format;
  const char* name;
  const char* item;
};

constexpr FormatName FORMAT_NAMES[] = {
    {PatternFormat::g192, "g192", "word"},      {PatternFormat::g192_be, "g192-be", "word"},
    {PatternFormat::byte, "byte", "value"},     {PatternFormat::compact, "compact", "byte"},
    {PatternFormat::text, "text", "character"},
};

}  // namespace

// The match is exact, case included.
std::optional<PatternFormat> parse_pattern_format(std::string_view name) noexcept {
  for (const FormatName& entry : FORMAT_NAMES) {
    if (name == entry.name) {
      return entry.format;
    }
  }
  return std::nullopt;
}

const char* pattern_format_name(PatternFormat format) noexcept {
  return FORMAT_NAMES[static_cast<int>(format)].name;
}

const char* pattern_item_name(PatternFormat format) noexcept {
  return FORMAT_NAMES[static_cast<int>(format)].item;
}

}  // namespace quarnel

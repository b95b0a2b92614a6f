// Text as an SVG file may hold it: the five XML specials as entities,
// everything beyond ASCII as a character reference, so a file name or a
// title in any encoding shows as itself and the file stays valid XML.
// Bytes that are not UTF-8, and control characters XML forbids, become
// U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace quarnel {

[[nodiscard]] std::string svg_escape(std::string_view text);

}  // namespace quarnel

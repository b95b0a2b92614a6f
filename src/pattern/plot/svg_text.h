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

// The text with every byte that is not UTF-8, and every character XML
// forbids, as U+FFFD: what svg_escape shows, still as UTF-8, so that it can
// be measured and cut between characters.
[[nodiscard]] std::string well_formed_utf8(std::string_view text);

}  // namespace quarnel

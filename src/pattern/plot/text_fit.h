// Text that fits the picture without a font at hand: widths are estimated
// from the advances of a common sans-serif face (DejaVu Sans, which most
// renderers fall back to), on the wide side, so that text laid out by them
// is never clipped. Characters beyond ASCII count as one em, the width of
// the widest scripts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// The width of UTF-8 text in pixels at `font_size`.
[[nodiscard]] double text_width(std::string_view text, double font_size, bool bold = false);

// The font size, at most `natural`, at which `text` is at most `width`
// wide.
[[nodiscard]] double fitting_size(std::string_view text, double width, double natural,
                                  bool bold = false);

// The text in lines of at most `width` pixels: broken at newlines and
// spaces, and a word longer than a line between two characters (never
// inside one). Empty text gives no line.
[[nodiscard]] std::vector<std::string> wrap_text(std::string_view text, double width,
                                                 double font_size, bool bold = false);

}  // namespace quarnel

/*
 * Estimates text widths from a small table of advances, and uses them to shrink a font or to break
 * text into lines. Widths are summed in em and become pixels only when multiplied by the font size
 * and the bold factor. Measuring and wrapping share the same advances, so a change to the table
 * moves both.
 */
#include "pattern/plot/text_fit.h"

namespace quarnel {

namespace {

constexpr double BOLD = 1.12;  // DejaVu Sans Bold against the regular face

// A byte that starts a character (not a UTF-8 continuation byte).
bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U; }

// The advance of an ASCII character, in em.
double ascii_advance(char c) {
  if (c == ' ') {
    return 0.32;
  }
  if (c == 'i' || c == 'j' || c == 'l' || c == '\'' || c == '|' || c == '.' || c == ',' ||
      c == ':' || c == ';' || c == '!') {
    return 0.34;
  }
  if (c == 'm' || c == 'w' || c == 'M' || c == 'W' || c == '%' || c == '@') {
    return 1.0;
  }
  if (c >= 'A' && c <= 'Z') {
    return 0.76;
  }
  return 0.64;  // lower case, digits and the rest
}

double character_advance(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  return byte < 0x80 ? ascii_advance(static_cast<char>(byte)) : 1.0;
}

}  // namespace

double text_width(std::string_view text, double font_size, bool bold) {
  double em = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Continuation bytes add nothing, so a two-byte character counts one em, not two.
    if (starts_character(text[at])) {
      em += character_advance(text, at);
    }
  }
  return em * font_size * (bold ? BOLD : 1.0);
}

// Width grows in proportion to the font size, so one division is enough: text 200 wide at size 10
// gets size 5 for a width of 100.
double fitting_size(std::string_view text, double width, double natural, bool bold) {
  const double wide = text_width(text, natural, bold);
  return wide > width ? natural * width / wide : natural;
}

std::vector<std::string> wrap_text(std::string_view text, double width, double font_size,
                                   bool bold) {
  std::vector<std::string> lines;
  const double scale = font_size * (bold ? BOLD : 1.0);
  for (std::size_t from = 0; from <= text.size();) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view paragraph = text.substr(from, end - from);
    if (!paragraph.empty() && paragraph.back() == '\r') {
      paragraph.remove_suffix(1);
    }
    // Greedy: words onto the line while they fit; a word wider than a
    // whole line is cut between characters.
    std::string line;
    double line_em = 0;
    std::size_t at = 0;
    while (at < paragraph.size()) {
      std::size_t word_end = paragraph.find(' ', at);
      if (word_end == std::string_view::npos) {
        word_end = paragraph.size();
      }
      const std::string_view word = paragraph.substr(at, word_end - at);
      // Measured at size 1 and without bold, because scale already holds both.
      const double word_em = text_width(word, 1.0);
      // On an empty line no space is counted or added, so the leading spaces of a paragraph
      // vanish.
      const double space_em = line.empty() ? 0.0 : ascii_advance(' ');
      if ((line_em + space_em + word_em) * scale <= width) {
        if (!line.empty()) {
          line += ' ';
        }
        line += word;
        line_em += space_em + word_em;
      } else if (word_em * scale <= width) {
        // The line cannot be empty here: on an empty line this test equals the one before it,
        // which failed.
        lines.push_back(line);
        line = word;
        line_em = word_em;
      } else {
        if (!line.empty()) {
          lines.push_back(line);
        }
        line.clear();
        line_em = 0;
        for (std::size_t c = 0; c < word.size();) {
          std::size_t next = c + 1;
          while (next < word.size() && !starts_character(word[next])) {
            ++next;
          }
          const double advance = character_advance(word, c);
          // A line takes at least one character, even one wider than the whole width; without the
          // empty check an empty line would be pushed.
          if (!line.empty() && (line_em + advance) * scale > width) {
            lines.push_back(line);
            line.clear();
            line_em = 0;
          }
          line.append(word.substr(c, next - c));
          line_em += advance;
          c = next;
        }
      }
      at = word_end + 1;
    }
    // The rest of a cut word is still in the line, so later words could join it. A blank paragraph
    // adds no line.
    if (!line.empty()) {
      lines.push_back(line);
    }
    from = end + 1;
  }
  return lines;
}

}  // namespace quarnel

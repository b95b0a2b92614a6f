/*
 * Turns arbitrary bytes into text that an XML 1.0 document can hold. Both public functions walk
 * the input with next_code_point, which moves on by at least one byte at each call, so the loops
 * end on malformed input too. Whatever cannot be decoded or is not allowed becomes U+FFFD; one
 * function then writes UTF-8, the other pure ASCII with references.
 */
#include "pattern/plot/svg_text.h"

#include <cstdint>
#include <cstdio>

namespace quarnel {

namespace {

constexpr std::uint32_t REPLACEMENT = 0xFFFD;

// The code point at `text[at]`, advancing `at`; REPLACEMENT for a byte
// that does not start a well-formed sequence (which then takes one byte).
std::uint32_t next_code_point(std::string_view text, std::size_t& at) {
  // Needs `at` below the text's size, which the callers' loop conditions ensure.
  const auto byte = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  std::uint32_t code = 0;
  // The smallest code point that needs this length; a smaller result is an overlong form, such as
  // C0 80 for zero.
  std::uint32_t minimum = 0;
  if (byte < 0x80) {
    ++at;
    return byte;
  }
  if ((byte & 0xE0U) == 0xC0U) {
    length = 2;
    code = byte & 0x1FU;
    minimum = 0x80;
  } else if ((byte & 0xF0U) == 0xE0U) {
    length = 3;
    code = byte & 0x0FU;
    minimum = 0x800;
  } else if ((byte & 0xF8U) == 0xF0U) {
    length = 4;
    code = byte & 0x07U;
    minimum = 0x10000;
  } else {
    ++at;
    return REPLACEMENT;
  }
  // Cut off by the end of the text: only the lead byte is consumed, so E2 82 at the end gives two
  // replacements.
  if (at + length > text.size()) {
    ++at;
    return REPLACEMENT;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0U) != 0x80U) {
      // The byte that broke the sequence is read afresh: E2 41 gives a replacement and then an A.
      ++at;
      return REPLACEMENT;
    }
    // Six bits from each following byte: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    code = (code << 6U) | (next & 0x3FU);
  }
  // Moves past the whole sequence before the range check, so an overlong form, a surrogate or a
  // value above 0x10FFFF gives one replacement for all its bytes.
  at += length;
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return REPLACEMENT;
  }
  return code;
}

// The characters XML 1.0 allows.
bool allowed_in_xml(std::uint32_t code) {
  // No upper bound is needed, as the decoder returns nothing above 0x10FFFF.
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || code >= 0x10000;
}

// `code` (at most 0x10FFFF) as UTF-8.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0U | (code >> 6U));
    out += static_cast<char>(0x80U | (code & 0x3FU));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0U | (code >> 12U));
    out += static_cast<char>(0x80U | ((code >> 6U) & 0x3FU));
    out += static_cast<char>(0x80U | (code & 0x3FU));
  } else {
    out += static_cast<char>(0xF0U | (code >> 18U));
    out += static_cast<char>(0x80U | ((code >> 12U) & 0x3FU));
    out += static_cast<char>(0x80U | ((code >> 6U) & 0x3FU));
    out += static_cast<char>(0x80U | (code & 0x3FU));
  }
}

}  // namespace

std::string well_formed_utf8(std::string_view text) {
  std::string out;
  // Only a first guess: a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::uint32_t code = next_code_point(text, at);
    append_utf8(out, allowed_in_xml(code) ? code : REPLACEMENT);
  }
  return out;
}

std::string svg_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t code = next_code_point(text, at);
    if (!allowed_in_xml(code)) {
      code = REPLACEMENT;
    }
    // Both quotes are escaped too, so the result fits an attribute value as well as element text.
    switch (code) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        if (code < 0x80) {
          escaped += static_cast<char>(code);
        } else {
          // The longest reference, &#x10FFFF; takes 10 characters and the terminator.
          char reference[16];
          std::snprintf(reference, sizeof reference, "&#x%X;", code);
          escaped += reference;
        }
    }
  }
  return escaped;
}

}  // namespace quarnel

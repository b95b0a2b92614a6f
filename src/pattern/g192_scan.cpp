#include "pattern/g192_scan.h"

#include "formats/pattern_word.h"
#include "formats/word.h"
#include "io/buffered_reader.h"
#include "pattern/pattern_format.h"

namespace quarnel {

namespace {

constexpr std::uint16_t SOFT_BIT_ZERO = 0x007F;
constexpr std::uint16_t SOFT_BIT_ONE = 0x0081;

// Quotes a path for a shell command line when it needs it.
std::string shell_word(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_-./+,:@%") == std::string::npos;
  if (plain) {
    return text;
  }
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// A name for the converted file beside the original: pat.192 -> pat-g192.192.
std::string fixed_name(const std::string& path) {
  if (path == "-") {
    return "fixed.192";
  }
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1)) {
    return path + "-g192";
  }
  return path.substr(0, dot) + "-g192" + path.substr(dot);
}

std::string fix_command(const char* from, const std::string& path) {
  return "quarnel-pattern convert --from " + std::string(from) + " --to g192 " + shell_word(path) +
         " " + shell_word(fixed_name(path));
}

}  // namespace

G192Scan scan_g192(int fd, BurstStats& stats) noexcept {
  io::BufferedReader reader(fd);
  G192Scan scan;
  bool all_big_endian = true;
  bool all_pattern_bytes = true;
  std::uint64_t soft_bits = 0;
  std::uint16_t first_word = 0;
  while (reader.fill(WORD_BYTES)) {
    const unsigned char* bytes = reader.data();
    const std::uint16_t word = load_word(bytes);
    const std::uint16_t swapped = load_word_msb_first(bytes);
    reader.consume(WORD_BYTES);
    if (scan.words++ == 0) {
      first_word = word;
    }
    const PatternWord kind = classify_pattern_word(word);
    if (kind == PatternWord::invalid && scan.invalid_frame == 0) {
      scan.invalid_frame = scan.words;
      scan.invalid_word = word;
    }
    if (scan.invalid_frame == 0) {
      stats.add(kind == PatternWord::erased);
    }
    all_big_endian = all_big_endian && classify_pattern_word(swapped) != PatternWord::invalid;
    all_pattern_bytes = all_pattern_bytes && is_pattern_byte(bytes[0]) && is_pattern_byte(bytes[1]);
    soft_bits += (word == SOFT_BIT_ZERO || word == SOFT_BIT_ONE) ? 1 : 0;
  }
  scan.error = reader.error();
  scan.odd_trailing_byte = reader.available() == 1;
  if (scan.odd_trailing_byte) {
    all_pattern_bytes = all_pattern_bytes && is_pattern_byte(*reader.data());
  }
  if (scan.invalid_frame == 0) {
    scan.cause = G192Cause::none;
  } else if (all_big_endian) {
    scan.cause = G192Cause::big_endian;
  } else if (all_pattern_bytes) {
    scan.cause = G192Cause::byte_oriented;
  } else if (classify_pattern_word(first_word) != PatternWord::invalid &&
             2 * soft_bits >= scan.words) {
    scan.cause = G192Cause::bit_error_pattern;
  } else {
    scan.cause = G192Cause::unknown;
  }
  return scan;
}

std::string explain_g192_cause(G192Cause cause, const std::string& path) {
  switch (cause) {
    case G192Cause::none:
      return "";
    case G192Cause::big_endian:
      return "likely cause: the words are stored most-significant byte first (g192-be); fix: " +
             fix_command("g192-be", path);
    case G192Cause::byte_oriented:
      return "likely cause: a byte-oriented pattern, one byte per frame (byte); fix: " +
             fix_command("byte", path);
    case G192Cause::bit_error_pattern:
      return "likely cause: a G.192 bit-error pattern (soft bits 0x007F and 0x0081 behind 0x6B21 "
             "frame headers), not a frame-erasure pattern; it cannot be converted: make a "
             "frame-erasure pattern with 'quarnel-pattern generate'";
    case G192Cause::unknown:
      break;
  }
  return "likely cause: unknown; not a form quarnel-pattern knows (g192, g192-be, byte); "
         "for compact or text patterns use 'quarnel-pattern convert --from compact|text'";
}

}  // namespace quarnel

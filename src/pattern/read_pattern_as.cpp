/*
 * Parses a --format value and picks the reader for it: the g192 scan for auto, read_pattern_file
 * for a named form.
 */
#include "pattern/read_pattern_as.h"

#include "pattern/g192_report.h"
#include "pattern/g192_scan.h"
#include "pattern/read_pattern_file.h"

namespace quarnel {

// An unknown name leaves format empty, just as auto does, so only the returned message tells the
// two apart.
std::string read_format_or_auto(std::string_view text, std::optional<PatternFormat>& format) {
  if (text == "auto") {
    format.reset();
    return "";
  }
  format = parse_pattern_format(text);
  if (!format) {
    return "unknown format '" + std::string(text) + "'; formats are " + PATTERN_FORMAT_NAMES +
           ", auto";
  }
  return "";
}

int read_pattern_as(int fd, std::optional<PatternFormat> format, std::string_view path,
                    std::uint64_t limit,
                    const std::function<void(const unsigned char*, std::size_t)>& on_block) {
  if (!format) {
    return report_g192_scan(scan_g192(fd, on_block, limit), path, false);
  }
  return read_pattern_file(fd, *format, path, limit,
                           [&](const unsigned char* erased, std::size_t count) {
                             // This callback has no way to stop the read, so the answer is always
                             // to go on.
                             on_block(erased, count);
                             return true;
                           });
}

}  // namespace quarnel

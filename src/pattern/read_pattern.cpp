#include "pattern/read_pattern.h"

#include <cstdio>
#include <string>

#include "pattern/command_line.h"

namespace quarnel {

int report_read_end(const PatternReader& reader, PatternReader::Status status, PatternFormat format,
                    std::string_view path) {
  switch (status) {
    case PatternReader::Status::frame:
    case PatternReader::Status::end:
      if (reader.odd_trailing_byte()) {
        cli::warning(cli::input_name(path) + ": odd trailing byte after frame " +
                     std::to_string(reader.frames()) + " ignored, as quarnel ignores it");
      }
      return 0;
    case PatternReader::Status::read_failed:
      return cli::file_failure(cli::input_name(path), reader.error());
    case PatternReader::Status::invalid:
      break;
  }
  const bool word = format == PatternFormat::g192 || format == PatternFormat::g192_be;
  char value[32];
  if (format == PatternFormat::text && reader.invalid_value() >= 0x21 &&
      reader.invalid_value() < 0x7F) {
    std::snprintf(value, sizeof value, "'%c' (0x%02X)", static_cast<char>(reader.invalid_value()),
                  reader.invalid_value());
  } else {
    std::snprintf(value, sizeof value, word ? "0x%04X" : "0x%02X", reader.invalid_value());
  }
  return cli::failure(cli::input_name(path) + ": frame " + std::to_string(reader.frames() + 1) +
                      ": invalid " + pattern_format_name(format) + " " + pattern_item_name(format) +
                      " " + value);
}

}  // namespace quarnel

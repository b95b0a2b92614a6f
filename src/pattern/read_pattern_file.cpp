/*
 * Words the end of a pattern read for the user and gives the exit code that goes with it, for the
 * read_pattern_file template.
 */
#include "pattern/read_pattern_file.h"

#include <cstdio>
#include <string>

#include "cli/messages.h"

namespace quarnel {

std::string odd_byte_warning(std::string_view path, std::uint64_t frames) {
  return cli::input_name(path) + ": odd trailing byte after frame " + std::to_string(frames) +
         "; quarnel ignores it";
}

int report_read_end(const PatternReader& reader, PatternReader::Status status, PatternFormat format,
                    std::string_view path) {
  switch (status) {
    case PatternReader::Status::frame:
      return 0;  // stopped at the limit
    case PatternReader::Status::end:
      // Only a warning: the frames before the odd byte count, and the read still succeeds.
      if (reader.odd_trailing_byte()) {
        cli::warning(odd_byte_warning(path, reader.frames()));
      }
      return 0;
    case PatternReader::Status::read_failed:
      return cli::file_failure(cli::input_name(path), reader.error());
    case PatternReader::Status::invalid:
      break;
  }
  // Picks the hex digits for the size of an item: 5 prints as 0x0005 in the two g192 forms and as
  // 0x05 in the others.
  const bool word = format == PatternFormat::g192 || format == PatternFormat::g192_be;
  const std::uint32_t invalid = reader.invalid_value();
  char value[32];
  if (format == PatternFormat::text && invalid >= 0x21 && invalid < 0x7F) {
    std::snprintf(value, sizeof value, "'%c' (0x%02X)", static_cast<char>(invalid), invalid);
  } else {
    std::snprintf(value, sizeof value, word ? "0x%04X" : "0x%02X", invalid);
  }
  // The bad item comes after the frames already counted, so frames() at 9 names frame 10.
  return cli::failure(cli::input_name(path) + ": frame " + std::to_string(reader.frames() + 1) +
                      ": invalid " + pattern_format_name(format) + " " + pattern_item_name(format) +
                      " " + value);
}

}  // namespace quarnel

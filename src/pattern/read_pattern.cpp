#include "pattern/read_pattern.h"

#include <cstdio>
#include <string>

#include "cli/files.h"
#include "cli/messages.h"
#include "formats/pattern_reader.h"
#include "pattern/g192_report.h"

namespace quarnel {

namespace {

// How the read ended, told to the user: 0, or EXIT_FAILED after the message.
int report_end(PatternReader& reader, PatternReader::Status status, const PatternSource& source) {
  const std::string name = cli::input_name(source.path);
  // False for g192_be, which gets the general message at the end, with four hex digits.
  const bool g192 = source.format == PatternFormat::g192;
  switch (status) {
    case PatternReader::Status::frame:
      return 0;  // stopped at the limit
    case PatternReader::Status::read_failed:
      return cli::file_failure(name, reader.error());
    case PatternReader::Status::end:
      if (reader.odd_trailing_byte()) {
        cli::warning(name + ": odd trailing byte after frame " + std::to_string(reader.frames()) +
                     "; quarnel ignores it");
      }
      if (g192 && reader.frames() == 0) {
        return report_no_frames(source.path, source.need_frames);
      }
      return 0;
    case PatternReader::Status::invalid:
      break;
  }
  const std::uint32_t invalid = reader.invalid_value();
  if (g192) {
    const G192Cause cause = reader.diagnose_g192(source.limit);
    // The diagnosis can end in a read error of its own, which takes precedence over the cause it
    // returned.
    if (reader.error() != 0) {
      return cli::file_failure(name, reader.error());
    }
    return report_invalid_g192(source.path, reader.frames() + 1,
                               static_cast<std::uint16_t>(invalid), cause);
  }
  char value[32];
  // Printable characters other than the space are shown as themselves too: 'x' (0x78).
  if (source.format == PatternFormat::text && invalid >= 0x21 && invalid < 0x7F) {
    std::snprintf(value, sizeof value, "'%c' (0x%02X)", static_cast<char>(invalid), invalid);
  } else {
    std::snprintf(value, sizeof value,
                  source.format == PatternFormat::g192_be ? "0x%04X" : "0x%02X", invalid);
  }
  return cli::failure(name + ": frame " + std::to_string(reader.frames() + 1) + ": invalid " +
                      pattern_format_name(source.format) + " " + pattern_item_name(source.format) +
                      " " + value);
}

}  // namespace

int read_pattern(const PatternSource& source,
                 const std::function<bool(const unsigned char*, std::size_t)>& on_block) {
  // Large enough that the work per block is lost in the work per frame.
  constexpr std::uint64_t BLOCK = 16384;
  unsigned char erased[BLOCK];
  PatternReader reader(source.fd, source.format);
  PatternReader::Status status = PatternReader::Status::frame;
  while (status == PatternReader::Status::frame && reader.frames() < source.limit) {
    // Cannot wrap, since the loop runs only while frames() is below the limit.
    const std::uint64_t left = source.limit - reader.frames();
    const std::size_t count =
        reader.read(erased, static_cast<std::size_t>(left < BLOCK ? left : BLOCK), status);
    // Looks at count before status, so frames decoded ahead of a bad value still reach the
    // callback.
    if (count > 0 && !on_block(static_cast<const unsigned char*>(erased), count)) {
      return 0;
    }
  }
  return report_end(reader, status, source);
}

int read_pattern_file(PatternSource source,
                      const std::function<bool(const unsigned char*, std::size_t)>& on_block,
                      const std::function<int(io::FileDescriptor&)>& on_open) {
  io::FileDescriptor input = cli::open_input(source.path);
  if (!input.is_open()) {
    return cli::EXIT_FAILED;
  }
  source.fd = input.get();
  if (on_open) {
    if (const int status = on_open(input); status != 0) {
      return status;
    }
  }
  return read_pattern(source, on_block);
}

}  // namespace quarnel

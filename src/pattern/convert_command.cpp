// quarnel-pattern convert: a pattern from one form to another, frame for
// frame.

#include <cstdio>

#include "pattern/command_line.h"
#include "pattern/commands.h"
#include "pattern/pattern_writer.h"
#include "pattern/read_pattern.h"

namespace quarnel {

namespace {

constexpr const char* COMMAND = "convert";

constexpr cli::OptionRule OPTIONS[] = {
    {"from", 0, true},
    {"to", 0, true},
};

}  // namespace

// Checks the whole command line before opening a file, then passes the frames one by one from the
// reader to the writer, so the pattern is not held here in full.
int run_convert(std::span<char* const> args) {
  static constexpr const char* HELP =
      "Usage: quarnel-pattern convert --from F --to F INPUT OUTPUT\n"
      "Converts a frame-erasure pattern between forms; INPUT and OUTPUT may be - for\n"
      "standard input and output. Forms: g192 (what quarnel reads), g192-be, byte,\n"
      "compact, text. compact stores whole bytes: its last byte is padded with\n"
      "received frames.\n";
  int early_exit = 0;
  const std::optional<cli::ParsedArgs> parsed =
      cli::parse_args(COMMAND, HELP, args, OPTIONS, early_exit);
  if (!parsed) {
    return early_exit;
  }
  std::optional<PatternFormat> from;
  std::optional<PatternFormat> to;
  // If an option comes twice in this list, the later value replaces the earlier one. Any name
  // other than from is stored as to, so a third entry in OPTIONS would need its own branch here.
  for (const cli::Option& option : parsed->options) {
    std::optional<PatternFormat>& target = option.name == "from" ? from : to;
    target = cli::parse_format(COMMAND, option.value);
    if (!target) {
      return cli::EXIT_USAGE;
    }
  }
  // When both are absent, --from is the one reported.
  if (!from || !to) {
    return cli::usage_error(COMMAND, from ? "--to is required" : "--from is required");
  }
  if (parsed->operands.size() != 2) {
    return cli::usage_error(COMMAND,
                            "expected INPUT and OUTPUT (paths, or - for standard input "
                            "and output)");
  }
  const std::string_view input_path = parsed->operands[0];
  const std::string_view output_path = parsed->operands[1];
  io::FileDescriptor input = cli::open_input(input_path);
  if (!input.is_open()) {
    return cli::EXIT_FAILED;
  }
  // Created only once the input is open, so an input that cannot be opened leaves the output
  // untouched.
  io::FileDescriptor output = cli::create_output(output_path, input.get(), input_path);
  if (!output.is_open()) {
    return cli::EXIT_FAILED;
  }
  PatternWriter writer(output.get(), *to);
  const int status =
      read_pattern(input.get(), *from, input_path, [&](bool erased) { writer.put(erased); });
  // The writer is finished and the output closed even when reading failed. finish() is an
  // argument, so it runs before close_output does its work.
  const int write_status = cli::close_output(output_path, output, writer.finish());
  // A read failure takes precedence over a write failure in the exit status.
  return status != 0 ? status : write_status;
}

}  // namespace quarnel

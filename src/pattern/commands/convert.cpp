// quarnel-pattern convert: a pattern from one form to another, frame for
// frame.

#include <string>

#include "cli/files.h"
#include "cli/messages.h"
#include "cli/option_table.h"
#include "cli/pattern_output.h"
#include "formats/pattern_writer.h"
#include "pattern/commands/commands.h"
#include "pattern/read_pattern.h"

namespace quarnel {

namespace {

constexpr const char* COMMAND = "convert";

constexpr cli::CommandHelp HELP = {
    .command = COMMAND,
    .usage =
        "Usage: quarnel-pattern convert --from F --to F [--frames N] INPUT OUTPUT\n"
        "Converts a frame-erasure pattern between forms; INPUT and OUTPUT may be - for\n"
        "standard input and output. Forms: g192 (what quarnel reads), g192-be, byte,\n"
        "compact, text. compact stores whole bytes: its last byte is padded with\n"
        "received frames. A file OUTPUT is replaced only once the whole pattern is\n"
        "converted.\n",
    .operands = {2, 2, "expected INPUT and OUTPUT (paths, or - for standard input and output)"},
};

struct ConvertOptions {
  PatternFormat from = PatternFormat::g192;
  PatternFormat to = PatternFormat::g192;
  // Empty means the whole input; it becomes ALL_FRAMES when the source is set up.
  std::optional<std::uint64_t> frames;
};

constexpr cli::Option<ConvertOptions> OPTIONS[] = {
    {{.name = "from",
      .kind = cli::OptionKind::choice,
      .value_name = "F",
      .help = "the form of INPUT",
      .choices = PATTERN_FORMATS,
      .noun = "format",
      .required = true},
     cli::choice_member<&ConvertOptions::from>},
    {{.name = "to",
      .kind = cli::OptionKind::choice,
      .value_name = "F",
      .help = "the form of OUTPUT",
      .choices = PATTERN_FORMATS,
      .noun = "format",
      .required = true},
     cli::choice_member<&ConvertOptions::to>},
    {{.name = "frames",
      .kind = cli::OptionKind::count,
      .value_name = "N",
      .help = "convert only the first N frames"},
     &ConvertOptions::frames},
};

}  // namespace

int run_convert(int argc, char** argv) {
  ConvertOptions options;
  const cli::Parsed parsed = cli::parse_options<ConvertOptions>(argc, argv, HELP, OPTIONS, options);
  if (parsed.done()) {
    return parsed.status;
  }
  const auto operands = parsed.operands;
  const std::string_view input_path = operands[0];
  // The output is opened once the input is, so that one naming it is
  // refused before anything is read.
  cli::Output output;
  std::optional<PatternWriter> writer;
  const auto open_output = [&](const io::FileDescriptor& input) {
    output = cli::Output::open(operands[1], input.get(), input_path);
    if (!output.is_open()) {
      return cli::EXIT_FAILED;
    }
    writer.emplace(output.fd(), options.to);
    return 0;
  };
  const PatternSource source{
      .path = input_path, .format = options.from, .limit = options.frames.value_or(ALL_FRAMES)};
  const int status = read_pattern_file(
      source,
      [&](const unsigned char* erased, std::size_t count) {
        writer->put(erased, count);
        return writer->error() == 0;
      },
      open_output);
  if (status != 0) {
    return status;  // the output is discarded with `output`
  }
  return cli::finish_pattern(output, *writer);
}

}  // namespace quarnel

// quarnel-pattern convert: a pattern from one form to another, frame for
// frame.

#include <string>

#include "cli/files.h"
#include "cli/messages.h"
#include "cli/numbers.h"
#include "cli/options.h"
#include "cli/pattern_output.h"
#include "formats/pattern_writer.h"
#include "pattern/commands/commands.h"
#include "pattern/read_pattern.h"

namespace quarnel {

namespace {

constexpr const char* COMMAND = "convert";

constexpr const char* HELP =
    "Usage: quarnel-pattern convert --from F --to F [--frames N] INPUT OUTPUT\n"
    "Converts a frame-erasure pattern between forms; INPUT and OUTPUT may be - for\n"
    "standard input and output. Forms: g192 (what quarnel reads), g192-be, byte,\n"
    "compact, text. compact stores whole bytes: its last byte is padded with\n"
    "received frames. A file OUTPUT is replaced only once the whole pattern is\n"
    "converted.\n"
    "\n"
    "  --frames N     convert only the first N frames\n";

enum OptionId : int { FROM = 256, TO, FRAMES, HELP_OPTION = 'h' };

constexpr option OPTIONS[] = {
    {"from", required_argument, nullptr, FROM},
    {"to", required_argument, nullptr, TO},
    {"frames", required_argument, nullptr, FRAMES},
    {"help", no_argument, nullptr, HELP_OPTION},
    {nullptr, 0, nullptr, 0},
};

struct ConvertArgs {
  const char* from = nullptr;
  const char* to = nullptr;
  const char* frames = nullptr;
};

struct ConvertSettings {
  PatternFormat from = PatternFormat::g192;
  PatternFormat to = PatternFormat::g192;
  std::uint64_t frames = ALL_FRAMES;
};

std::string read_settings(const ConvertArgs& args, ConvertSettings& settings) {
  if (args.from == nullptr) {
    return "--from is required";
  }
  if (args.to == nullptr) {
    return "--to is required";
  }
  if (std::string mistake = read_pattern_format(args.from, settings.from); !mistake.empty()) {
    return mistake;
  }
  if (std::string mistake = read_pattern_format(args.to, settings.to); !mistake.empty()) {
    return mistake;
  }
  if (args.frames != nullptr) {
    const std::optional<std::uint64_t> frames = parse_count(args.frames);
    if (!frames) {
      return "--frames takes a whole number, not '" + std::string(args.frames) + "'";
    }
    settings.frames = *frames;
  }
  return "";
}

}  // namespace

int run_convert(int argc, char** argv) {
  ConvertArgs args;
  cli::OptionParser parser(COMMAND, HELP, "h", OPTIONS);
  for (int id = 0; (id = parser.next(argc, argv)) != cli::OptionParser::DONE;) {
    switch (id) {
      case FROM:
        args.from = parser.value();
        break;
      case TO:
        args.to = parser.value();
        break;
      case FRAMES:
        args.frames = parser.value();
        break;
      default:
        return parser.status();
    }
  }
  ConvertSettings settings;
  if (const std::string mistake = read_settings(args, settings); !mistake.empty()) {
    return cli::usage_error(COMMAND, mistake);
  }
  const auto operands = parser.operands(argc, argv);
  if (operands.size() != 2) {
    return cli::usage_error(COMMAND,
                            "expected INPUT and OUTPUT (paths, or - for standard input "
                            "and output)");
  }
  const std::string_view input_path = operands[0];
  io::FileDescriptor input = cli::open_input(input_path);
  if (!input.is_open()) {
    return cli::EXIT_FAILED;
  }
  cli::Output output = cli::Output::open(operands[1], input.get(), input_path);
  if (!output.is_open()) {
    return cli::EXIT_FAILED;
  }
  PatternWriter writer(output.fd(), settings.to);
  const int status = read_pattern({input.get(), input_path, settings.from, settings.frames},
                                  [&](const unsigned char* erased, std::size_t count) {
                                    writer.put(erased, count);
                                    return writer.error() == 0;
                                  });
  if (status != 0) {
    return status;  // the output is discarded with `output`
  }
  return cli::finish_pattern(output, writer);
}

}  // namespace quarnel

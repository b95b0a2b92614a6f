// quarnel-pattern stats: what a pattern holds: rate, bursts, gaps and the
// transition estimates of a two-state model.

#include <cerrno>
#include <cstdio>

#include "pattern/burst_stats.h"
#include "pattern/command_line.h"
#include "pattern/commands.h"
#include "pattern/g192_report.h"
#include "pattern/g192_scan.h"
#include "pattern/read_pattern.h"
#include "pattern/stats_report.h"

namespace quarnel {

namespace {

constexpr const char* COMMAND = "stats";

// The last field is true for the two options whose value is read below; json is a bare switch.
constexpr cli::OptionRule OPTIONS[] = {
    {"format", 0, true},
    {"max-burst", 0, true},
    {"json", 0, false},
};

}  // namespace

// Checks the whole command line before opening the input, and prints only after the read has
// succeeded, so a mistake or a failed read leaves no partial figures on standard output.
int run_stats(std::span<char* const> args) {
  static constexpr const char* HELP =
      "Usage: quarnel-pattern stats [--format F|auto] [--max-burst N] [--json] PATTERN\n"
      "Prints frames, erased frames, rate, bursts (count, mean, longest, a histogram of\n"
      "lengths 1 to N with one row for longer ones), gaps between bursts (mean, shortest)\n"
      "and P(erased | previous erased), P(erased | previous received).\n"
      "\n"
      "  --format F     g192, g192-be, byte, compact, text, or auto (default): read g192\n"
      "                 and, when the file is not valid g192, say what it looks like\n"
      "  --max-burst N  longest burst length with its own histogram row (default 10)\n"
      "  --json         one JSON object instead of the table\n";
  int early_exit = 0;
  const std::optional<cli::ParsedArgs> parsed =
      cli::parse_args(COMMAND, HELP, args, OPTIONS, early_exit);
  // No arguments to work with: the exit code is the one parse_args left in early_exit.
  if (!parsed) {
    return early_exit;
  }
  bool auto_format = true;
  PatternFormat format = PatternFormat::g192;
  std::uint64_t max_burst = 10;
  bool json = false;
  for (const cli::Option& option : parsed->options) {
    if (option.name == "format") {
      // The last format given wins. With byte and then auto, format still holds byte but is not
      // used, because auto_format is looked at first.
      auto_format = option.value == "auto";
      if (!auto_format) {
        const std::optional<PatternFormat> named = cli::parse_format(COMMAND, option.value);
        if (!named) {
          return cli::EXIT_USAGE;
        }
        format = *named;
      }
    } else if (option.name == "max-burst") {
      const auto value = cli::parse_count(option.value);
      // The text table prints one row for each length up to this number, so the upper bound also
      // limits the size of the output, and 0 would leave no row but the one for longer bursts.
      if (!value || *value == 0 || *value > 100000) {
        return cli::usage_error(COMMAND,
                                "--max-burst takes a whole number from 1 to 100000, not '" +
                                    std::string(option.value) + "'");
      }
      max_burst = *value;
    } else if (option.name == "json") {
      json = true;
    }
  }
  if (parsed->operands.size() != 1) {
    return cli::usage_error(COMMAND, "expected one PATTERN (a path, or - for standard input)");
  }
  const std::string_view path = parsed->operands[0];
  io::FileDescriptor input = cli::open_input(path);
  if (!input.is_open()) {
    return cli::EXIT_FAILED;
  }
  BurstStats stats;
  // Both branches feed the same stats, and both give 0 when the figures may be printed.
  const int status = auto_format ? report_g192_scan(scan_g192(input.get(), stats), path)
                                 : read_pattern(input.get(), format, path,
                                                [&](bool erased) { stats.add(erased); });
  if (status != 0) {
    return status;
  }
  // Called once, after the last frame and before a figure is printed.
  stats.finish();
  if (json) {
    print_stats_json(stdout, stats);
  } else {
    // max_burst shapes only this table; the JSON form is not given it.
    print_stats_text(stdout, stats, max_burst);
  }
  // status is 0 by now, so the exit code is the one finish_stdout returns.
  return cli::finish_stdout();
}

}  // namespace quarnel

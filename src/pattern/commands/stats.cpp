// quarnel-pattern stats: what a pattern holds: rate, bursts, gaps and the
// transition estimates of a two-state model.

#include <cstdio>
#include <string>

#include "cli/files.h"
#include "cli/messages.h"
#include "cli/numbers.h"
#include "cli/options.h"
#include "pattern/burst_stats.h"
#include "pattern/commands/commands.h"
#include "pattern/read_pattern.h"
#include "pattern/stats_report.h"

namespace quarnel {

namespace {

constexpr const char* COMMAND = "stats";

constexpr const char* HELP =
    "Usage: quarnel-pattern stats [options] PATTERN\n"
    "Prints frames, erased frames, rate, bursts (count, mean, longest, a histogram of\n"
    "lengths 1 to N with one row for longer ones), gaps between bursts (mean, shortest),\n"
    "P(erased | previous erased), P(erased | previous received), the E-model's BurstR,\n"
    "and the burst and gap metrics of RTCP XR VoIP reports (RFC 3611).\n"
    "\n"
    "  --format F     g192 (default), g192-be, byte, compact, text; g192 is read as\n"
    "                 quarnel reads it: a file quarnel refuses is diagnosed (what it\n"
    "                 looks like, and the command that converts it)\n"
    "  --frames N     read only the first N frames\n"
    "  --max-burst N  longest burst length with its own histogram row (default 10)\n"
    "  --gmin G       the VoIP metrics' minimum gap: G received frames end a burst\n"
    "                 (default 16)\n"
    "  --frame-ms MS  frame duration for the durations in milliseconds (default 20)\n"
    "  --fit          fit the gilbert and markov4 models and print the generate\n"
    "                 commands that make patterns like this one\n"
    "  --json         one JSON object instead of the table\n";

enum OptionId : int {
  FORMAT = 256,
  FRAMES,
  MAX_BURST,
  GMIN,
  FRAME_MS,
  FIT,
  JSON,
  HELP_OPTION = 'h',
};

constexpr option OPTIONS[] = {
    {"format", required_argument, nullptr, FORMAT},
    {"frames", required_argument, nullptr, FRAMES},
    {"max-burst", required_argument, nullptr, MAX_BURST},
    {"gmin", required_argument, nullptr, GMIN},
    {"frame-ms", required_argument, nullptr, FRAME_MS},
    {"fit", no_argument, nullptr, FIT},
    {"json", no_argument, nullptr, JSON},
    {"help", no_argument, nullptr, HELP_OPTION},
    {nullptr, 0, nullptr, 0},
};

constexpr std::uint64_t MAX_BURST_ROWS = 100000;

struct StatsArgs {
  const char* format = "g192";
  const char* frames = nullptr;
  const char* max_burst = "10";
  const char* gmin = "16";
  const char* frame_ms = "20";
  bool fit = false;
  bool json = false;
};

struct StatsSettings {
  PatternFormat format = PatternFormat::g192;
  std::uint64_t frames = ALL_FRAMES;
  std::uint64_t gmin = DEFAULT_GMIN;
  StatsReport report;
  bool json = false;
};

std::string read_settings(const StatsArgs& args, StatsSettings& settings) {
  if (std::string mistake = read_pattern_format(args.format, settings.format); !mistake.empty()) {
    return mistake;
  }
  if (args.frames != nullptr) {
    const std::optional<std::uint64_t> frames = parse_count(args.frames);
    if (!frames) {
      return "--frames takes a whole number, not '" + std::string(args.frames) + "'";
    }
    settings.frames = *frames;
  }
  const std::optional<std::uint64_t> max_burst = parse_count(args.max_burst);
  if (!max_burst || *max_burst == 0 || *max_burst > MAX_BURST_ROWS) {
    return "--max-burst takes a whole number from 1 to " + std::to_string(MAX_BURST_ROWS) +
           ", not '" + std::string(args.max_burst) + "'";
  }
  settings.report.max_burst = *max_burst;
  const std::optional<std::uint64_t> gmin = parse_count(args.gmin);
  if (!gmin || *gmin == 0) {
    return "--gmin takes a whole number of frames, at least 1, not '" + std::string(args.gmin) +
           "'";
  }
  settings.gmin = *gmin;
  const std::optional<Decimal> frame_ms = parse_decimal(args.frame_ms, 9);
  if (!frame_ms || frame_ms->numerator == 0) {
    return "--frame-ms takes a duration in milliseconds above 0, not '" +
           std::string(args.frame_ms) + "'";
  }
  settings.report.frame_ms = frame_ms->value();
  settings.report.fit = args.fit;
  settings.json = args.json;
  return "";
}

}  // namespace

int run_stats(int argc, char** argv) {
  StatsArgs args;
  cli::OptionParser parser(COMMAND, HELP, "h", OPTIONS);
  for (int id = 0; (id = parser.next(argc, argv)) != cli::OptionParser::DONE;) {
    switch (id) {
      case FORMAT:
        args.format = parser.value();
        break;
      case FRAMES:
        args.frames = parser.value();
        break;
      case MAX_BURST:
        args.max_burst = parser.value();
        break;
      case GMIN:
        args.gmin = parser.value();
        break;
      case FRAME_MS:
        args.frame_ms = parser.value();
        break;
      case FIT:
        args.fit = true;
        break;
      case JSON:
        args.json = true;
        break;
      default:
        return parser.status();
    }
  }
  StatsSettings settings;
  if (const std::string mistake = read_settings(args, settings); !mistake.empty()) {
    return cli::usage_error(COMMAND, mistake);
  }
  const auto operands = parser.operands(argc, argv);
  if (operands.size() != 1) {
    return cli::usage_error(COMMAND, "expected one PATTERN (a path, or - for standard input)");
  }
  const std::string_view path = operands[0];
  io::FileDescriptor input = cli::open_input(path);
  if (!input.is_open()) {
    return cli::EXIT_FAILED;
  }
  BurstStats stats(settings.gmin);
  const int status = read_pattern({input.get(), path, settings.format, settings.frames},
                                  [&](const unsigned char* erased, std::size_t count) {
                                    stats.add(erased, count);
                                    return true;
                                  });
  if (status != 0) {
    return status;
  }
  stats.finish();
  if (settings.json) {
    print_stats_json(stdout, stats, settings.report);
  } else {
    print_stats_text(stdout, stats, settings.report);
  }
  return cli::finish_stdout();
}

}  // namespace quarnel

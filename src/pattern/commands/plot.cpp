// quarnel-pattern plot: one or more patterns drawn as an SVG picture.

#include <algorithm>
#include <string>
#include <vector>

#include "cli/files.h"
#include "cli/messages.h"
#include "cli/numbers.h"
#include "cli/options.h"
#include "io/transfer.h"
#include "pattern/commands/commands.h"
#include "pattern/plot/plot_series.h"
#include "pattern/plot/plot_svg.h"
#include "pattern/read_pattern.h"

namespace quarnel {

namespace {

constexpr const char* COMMAND = "plot";

constexpr const char* HELP =
    "Usage: quarnel-pattern plot [options] PATTERN... OUTPUT.svg\n"
    "Draws the patterns as an SVG picture, one panel each over one time axis: a\n"
    "strip with the erased frames, the erasure rate over a sliding window, and the\n"
    "burst lengths beside what independent loss at the same rate would give.\n"
    "A PATTERN may be - for standard input (once); OUTPUT may be - for standard\n"
    "output.\n"
    "\n"
    "  --format F       g192 (default), g192-be, byte, compact, text; g192 is read as\n"
    "                   quarnel reads it: a file quarnel refuses is diagnosed\n"
    "  --frame-ms MS    frame duration for the time axis (default 20)\n"
    "  --window FRAMES  frames of the sliding window of the rate (default 50)\n"
    "  --max-burst N    longest burst length with its own bar (default 10)\n"
    "  --title TEXT     a title above the panels\n"
    "  --width PX       the picture's width in pixels (default 1000)\n";

enum OptionId : int {
  FORMAT = 256,
  FRAME_MS,
  WINDOW,
  MAX_BURST,
  TITLE,
  WIDTH,
  HELP_OPTION = 'h',
};

constexpr option OPTIONS[] = {
    {"format", required_argument, nullptr, FORMAT},
    {"frame-ms", required_argument, nullptr, FRAME_MS},
    {"window", required_argument, nullptr, WINDOW},
    {"max-burst", required_argument, nullptr, MAX_BURST},
    {"title", required_argument, nullptr, TITLE},
    {"width", required_argument, nullptr, WIDTH},
    {"help", no_argument, nullptr, HELP_OPTION},
    {nullptr, 0, nullptr, 0},
};

constexpr std::uint64_t MAX_WINDOW = 1'000'000;

struct PlotArgs {
  const char* format = "g192";
  const char* frame_ms = "20";
  const char* window = "50";
  const char* max_burst = "10";
  const char* title = "";
  const char* width = "1000";
};

struct Settings {
  PatternFormat format = PatternFormat::g192;
  PlotSettings plot;
};

std::string read_settings(const PlotArgs& args, Settings& settings) {
  if (std::string mistake = read_pattern_format(args.format, settings.format); !mistake.empty()) {
    return mistake;
  }
  const std::optional<Decimal> frame_ms = parse_decimal(args.frame_ms, 9);
  if (!frame_ms || frame_ms->numerator == 0) {
    return "--frame-ms takes a duration in milliseconds above 0, not '" +
           std::string(args.frame_ms) + "'";
  }
  settings.plot.frame_ms = frame_ms->value();
  const std::optional<std::uint64_t> window = parse_count(args.window);
  if (!window || *window == 0 || *window > MAX_WINDOW) {
    return "--window takes a whole number of frames from 1 to " + std::to_string(MAX_WINDOW) +
           ", not '" + std::string(args.window) + "'";
  }
  settings.plot.window = *window;
  const std::optional<std::uint64_t> max_burst = parse_count(args.max_burst);
  if (!max_burst || *max_burst == 0 || *max_burst > PLOT_MAX_BURST) {
    return "--max-burst takes a whole number from 1 to " + std::to_string(PLOT_MAX_BURST) +
           ", not '" + std::string(args.max_burst) + "'";
  }
  settings.plot.max_burst = *max_burst;
  const std::optional<std::uint64_t> width = parse_count(args.width);
  if (!width || *width < PLOT_MIN_WIDTH || *width > PLOT_MAX_WIDTH) {
    return "--width takes a whole number of pixels from " + std::to_string(PLOT_MIN_WIDTH) +
           " to " + std::to_string(PLOT_MAX_WIDTH) + ", not '" + std::string(args.width) + "'";
  }
  settings.plot.width = static_cast<unsigned>(*width);
  settings.plot.title = args.title;
  return "";
}

}  // namespace

int run_plot(int argc, char** argv) {
  PlotArgs args;
  cli::OptionParser parser(COMMAND, HELP, "h", OPTIONS);
  for (int id = 0; (id = parser.next(argc, argv)) != cli::OptionParser::DONE;) {
    switch (id) {
      case FORMAT:
        args.format = parser.value();
        break;
      case FRAME_MS:
        args.frame_ms = parser.value();
        break;
      case WINDOW:
        args.window = parser.value();
        break;
      case MAX_BURST:
        args.max_burst = parser.value();
        break;
      case TITLE:
        args.title = parser.value();
        break;
      case WIDTH:
        args.width = parser.value();
        break;
      default:
        return parser.status();
    }
  }
  Settings settings;
  if (const std::string mistake = read_settings(args, settings); !mistake.empty()) {
    return cli::usage_error(COMMAND, mistake);
  }
  const auto operands = cli::OptionParser::operands(argc, argv);
  if (operands.size() < 2) {
    return cli::usage_error(COMMAND,
                            "expected PATTERN... and OUTPUT (paths, or - for standard input and "
                            "output)");
  }
  const auto patterns = operands.first(operands.size() - 1);
  if (std::count(patterns.begin(), patterns.end(), std::string_view("-")) > 1) {
    return cli::usage_error(COMMAND, "standard input (-) can be read only once");
  }
  // Every pattern is opened before the output, so that an output naming
  // one is refused before anything is read; the picture is put in place
  // only once it is whole.
  std::vector<io::FileDescriptor> inputs;
  std::vector<int> input_fds;
  std::vector<std::string_view> input_paths;
  for (const char* path : patterns) {
    inputs.push_back(cli::open_input(path));
    if (!inputs.back().is_open()) {
      return cli::EXIT_FAILED;
    }
    input_fds.push_back(inputs.back().get());
    input_paths.emplace_back(path);
  }
  cli::Output output = cli::Output::open(operands.back(), input_fds, input_paths);
  if (!output.is_open()) {
    return cli::EXIT_FAILED;
  }
  std::vector<PlotSeries> series;
  series.reserve(patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    series.emplace_back(cli::input_name(patterns[i]), plot_bin_capacity(settings.plot.width),
                        settings.plot.window);
    PlotSeries& adding = series.back();
    const int status = read_pattern({inputs[i].get(), patterns[i], settings.format},
                                    [&](const unsigned char* erased, std::size_t count) {
                                      adding.add(erased, count);
                                      return true;
                                    });
    adding.finish();
    if (status != 0) {
      return status;
    }
    inputs[i] = io::FileDescriptor();
  }
  const std::string picture = draw_plot(series, settings.plot);
  return output.finish(io::write_all(output.fd(), picture.data(), picture.size()));
}

}  // namespace quarnel

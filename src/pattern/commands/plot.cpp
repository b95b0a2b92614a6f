// quarnel-pattern plot: one or more patterns drawn as an SVG picture.

#include <algorithm>
#include <string>
#include <vector>

#include "cli/files.h"
#include "cli/messages.h"
#include "cli/numbers.h"
#include "cli/option_table.h"
#include "io/transfer.h"
#include "pattern/commands/commands.h"
#include "pattern/plot/plot_series.h"
#include "pattern/plot/plot_svg.h"
#include "pattern/read_pattern.h"

namespace quarnel {

namespace {

constexpr const char* COMMAND = "plot";

constexpr cli::CommandHelp HELP = {
    .command = COMMAND,
    .usage =
        "Usage: quarnel-pattern plot [options] PATTERN... OUTPUT.svg\n"
        "Draws the patterns as an SVG picture, one panel each over one time axis: a\n"
        "strip with the erased frames, the erasure rate over a sliding window, and the\n"
        "burst lengths beside what independent loss at the same rate would give.\n"
        "A PATTERN may be - for standard input (once); OUTPUT may be - for standard\n"
        "output.\n",
    .operands = {2, SIZE_MAX,
                 "expected PATTERN... and OUTPUT (paths, or - for standard input and output)"},
};

constexpr std::uint64_t MAX_WINDOW = 1'000'000;

struct PlotOptions {
  std::string_view format;
  Fraction frame_ms;
  std::uint64_t window = 0;
  std::uint64_t max_burst = 0;
  std::string_view title;
  std::uint64_t width = 0;
};

constexpr cli::Option<PlotOptions> OPTIONS[] = {
    {{.name = "format",
      .kind = cli::OptionKind::choice,
      .value_name = "F",
      .help = "the patterns' form; g192 is read as quarnel reads it, and a file quarnel "
              "refuses is diagnosed",
      .default_value = "g192",
      .choices = PATTERN_FORMATS,
      .noun = "format"},
     &PlotOptions::format},
    {{.name = "frame-ms",
      .kind = cli::OptionKind::milliseconds,
      .value_name = "MS",
      .help = "frame duration for the time axis",
      .default_value = "20"},
     &PlotOptions::frame_ms},
    {{.name = "window",
      .kind = cli::OptionKind::count,
      .value_name = "FRAMES",
      .help = "frames of the sliding window of the rate",
      .default_value = "50",
      .range = {1, MAX_WINDOW},
      .unit = "frames"},
     &PlotOptions::window},
    {{.name = "max-burst",
      .kind = cli::OptionKind::count,
      .value_name = "N",
      .help = "longest burst length with its own bar",
      .default_value = "10",
      .range = {1, PLOT_MAX_BURST}},
     &PlotOptions::max_burst},
    {{.name = "title",
      .kind = cli::OptionKind::text,
      .value_name = "TEXT",
      .help = "a title above the panels"},
     &PlotOptions::title},
    {{.name = "width",
      .kind = cli::OptionKind::count,
      .value_name = "PX",
      .help = "the picture's width in pixels",
      .default_value = "1000",
      .range = {PLOT_MIN_WIDTH, PLOT_MAX_WIDTH},
      .unit = "pixels"},
     &PlotOptions::width},
};

struct Settings {
  PatternFormat format = PatternFormat::g192;
  PlotSettings plot;
};

Settings settings_of(const PlotOptions& options) {
  Settings settings;
  settings.format = *parse_pattern_format(options.format);
  settings.plot.frame_ms = options.frame_ms.value();
  settings.plot.window = options.window;
  settings.plot.max_burst = options.max_burst;
  settings.plot.width = static_cast<unsigned>(options.width);
  settings.plot.title = options.title;
  return settings;
}

}  // namespace

int run_plot(int argc, char** argv) {
  PlotOptions options;
  const cli::Parsed parsed = cli::parse_options<PlotOptions>(argc, argv, HELP, OPTIONS, options);
  if (parsed.done()) {
    return parsed.status;
  }
  const Settings settings = settings_of(options);
  const auto operands = parsed.operands;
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

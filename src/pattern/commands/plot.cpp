// quarnel-pattern plot: one or more patterns drawn as an SVG picture.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/common_options.h"
#include "cli/files.h"
#include "cli/messages.h"
#include "cli/option_table.h"
#include "cli/out_of_memory.h"
#include "formats/pattern_format.h"
#include "io/fast_paths.h"
#include "io/transfer.h"
#include "numbers/fraction.h"
#include "pattern/commands/commands.h"
#include "pattern/g192_report.h"
#include "pattern/plot/delay_series.h"
#include "pattern/plot/delay_trace_csv.h"
#include "pattern/plot/measure_csv.h"
#include "pattern/plot/measure_series.h"
#include "pattern/plot/plot_series.h"
#include "pattern/plot/plot_svg.h"
#include "pattern/read_pattern.h"

namespace quarnel {

namespace {

constexpr const char* COMMAND = "plot";

// The minimum of two operands is what lets run_plot take the last one as the output and still have
// a pattern to draw, without a check of its own.
constexpr cli::CommandHelp HELP = {
    .command = COMMAND,
    .usage =
        "Usage: quarnel-pattern plot [options] PATTERN... OUTPUT.svg\n"
        "Draws the patterns as an SVG picture, one panel each over one time axis: a\n"
        "strip with the erased frames, the erasure rate over a sliding window, and the\n"
        "burst and gap lengths beside what independent loss at the same rate would\n"
        "give.\n"
        "A PATTERN may be - for standard input (once); OUTPUT may be - for standard\n"
        "output.\n",
    .operands = {2, SIZE_MAX,
                 "expected PATTERN... and OUTPUT (paths, or - for standard input and output)"},
};

constexpr std::uint64_t MAX_WINDOW = 1'000'000;

// The drawing's settings, and what plot reads besides.
struct PlotOptions : PlotSettings {
  PatternFormat format = PatternFormat::g192;
  std::optional<std::string_view> reference;
  std::optional<std::string_view> measure;
  std::optional<std::string_view> delay_traces;  // FILE.csv[,FILE.csv...]
};

constexpr cli::Option<PlotOptions> OPTIONS[] = {
    cli::pattern_format_option<&PlotOptions::format>(
        "the patterns' form; g192 is read as quarnel reads it, and a file quarnel refuses is "
        "diagnosed"),
    cli::frame_ms_option<PlotOptions>(&PlotOptions::frame_ms, "frame duration for the time axis"),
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
    {{.name = "frames-per-packet",
      .kind = cli::OptionKind::count,
      .value_name = "N",
      .help = "count bursts and gaps in packets of N frames (a packet erased when any of its "
              "frames is), beside independent packet loss at the same rate",
      .default_value = "1",
      .range = {1, cli::MAX_FRAMES_PER_PACKET}},
     &PlotOptions::frames_per_packet},
    {{.name = "reference",
      .kind = cli::OptionKind::text,
      .value_name = "PATTERN",
      .help = "outline this pattern's burst and gap counts on every panel, scaled to each "
              "pattern's length",
      .file = true},
     &PlotOptions::reference},
    {{.name = "measure",
      .kind = cli::OptionKind::text,
      .value_name = "FILE.csv",
      .help = "draw the per-frame log-spectral distances of quarnel-pattern measure under the "
              "first pattern's strip",
      .file = true},
     &PlotOptions::measure},
    {{.name = "delay-trace",
      .kind = cli::OptionKind::text,
      .value_name = "FILE.csv[,...]",
      .help = "draw the network and playout delays of quarnel-pattern rtp --delay-trace under "
              "the patterns' strips, the first trace under the first pattern's, and so on",
      .file = true},
     &PlotOptions::delay_traces},
    {{.name = "title",
      .kind = cli::OptionKind::text,
      .value_name = "TEXT",
      .help = "a title above the panels, wrapped to the width"},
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

// Reads the pattern at `path` into `series`, its file open only meanwhile.
// The frames of a measure file against the pattern it is drawn under,
// frame by frame as the pattern is read: a file measured with another
// pattern, or cut or run on past it, would draw its distances under frames
// they do not belong to.
class MeasureAgreement {
 public:
  explicit MeasureAgreement(const MeasureSeries& measure) : measure_(measure) {}

  void add(const unsigned char* erased, std::size_t count) {
    const std::vector<bool>& measured = measure_.erased_frames();
    for (std::size_t i = 0; i < count; ++i, ++frames_) {
      if (!first_ && (frames_ >= measured.size() || measured[frames_] != (erased[i] != 0))) {
        first_ = frames_;
      }
    }
  }

  // 0, or EXIT_FAILED after the message naming the first frame that
  // disagrees (with its line in the file: the header, then frames from 0).
  int finish(std::string_view pattern_path, PatternFormat format) const {
    const std::vector<bool>& measured = measure_.erased_frames();
    const std::string pattern_name = cli::input_name(pattern_path);
    const std::string advice = "; measure the decode with the pattern drawn";
    if (first_ && *first_ < measured.size()) {
      const bool erased = measured[*first_];
      return cli::failure(measure_.name() + ": line " + std::to_string(*first_ + 2) + " (frame " +
                          std::to_string(*first_) + ") is " + (erased ? "erased" : "received") +
                          ", where " + pattern_name + " " + (erased ? "receives" : "erases") +
                          " that frame" + advice);
    }
    if (frames_ != measured.size()) {
      const bool longer = measured.size() > frames_;
      return cli::failure(measure_.name() + " holds " + std::to_string(measured.size()) +
                          (longer ? " frames, more than the " : " frames, fewer than the ") +
                          std::to_string(frames_) + " of " + pattern_name + ": frame " +
                          std::to_string(std::min<std::uint64_t>(frames_, measured.size())) +
                          (longer ? " is not in the pattern" + advice
                                  : " is missing" + cut_advice(pattern_path, format)));
    }
    return 0;
  }

 private:
  // A decode that ends before its pattern (an Opus decode, shorter than
  // its packets by the encoder's pre-skip; a pattern longer than the
  // bitstream) was measured on the pattern's first frames, every one of
  // which agreed: the pattern cut to them is the one to draw.
  [[nodiscard]] std::string cut_advice(std::string_view path, PatternFormat format) const {
    const std::string frames = std::to_string(measure_.erased_frames().size());
    const std::string form = pattern_format_name(format);
    return "; the decode ends before the pattern and agrees with its first " + frames +
           " frames: draw those, cut by " +
           convert_command("--from " + form + " --to " + form + " --frames " + frames, path,
                           "-" + frames, "");
  }

  const MeasureSeries& measure_;
  std::uint64_t frames_ = 0;
  std::optional<std::uint64_t> first_;
};

int read_series(std::string_view path, const PlotOptions& options, PlotSeries& series,
                MeasureAgreement* agreement = nullptr) {
  cli::set_activity("reading " + cli::input_name(path));
  const int status = read_pattern_file({.path = path, .format = options.format},
                                       [&](const unsigned char* erased, std::size_t count) {
                                         series.add(erased, count);
                                         if (agreement != nullptr) {
                                           agreement->add(erased, count);
                                         }
                                         return true;
                                       });
  series.finish();
  return status;
}

int read_measure(std::string_view path, MeasureSeries& series) {
  cli::set_activity("reading " + cli::input_name(path));
  const io::FileDescriptor input = cli::open_input(path);
  if (!input.is_open()) {
    return cli::EXIT_FAILED;
  }
  const std::string mistake = read_measure_csv(input.get(), cli::input_name(path),
                                               [&](const MeasureRow& row) { series.add(row); });
  return mistake.empty() ? 0 : cli::failure(mistake);
}

// A trace is drawn at its packets' media time, a pattern a frame of
// --frame-ms each, so the two line up only when the pattern's frames last
// that long: an Opus call's pattern, a word a packet, needs the packets'
// duration. A trace that spans a clear factor more or less time than its
// pattern is said, with the --frame-ms that fits.
void warn_of_misaligned_trace(const DelaySeries& trace, const PlotSeries& pattern,
                              double frame_ms) {
  constexpr double CLEAR_FACTOR = 1.5;
  const auto spanned = static_cast<double>(trace.frames());
  const auto frames = static_cast<double>(pattern.frames());
  const double factor = frames > 0 ? spanned / frames : 1;
  if (factor < CLEAR_FACTOR && factor > 1 / CLEAR_FACTOR) {
    return;
  }
  const auto shortest = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return std::string(text);
  };
  // Opus frames come in steps of 2.5 ms.
  const std::string likely = shortest(std::max(2.5, std::round(frame_ms * factor / 2.5) * 2.5));
  cli::warning(trace.name() + " spans " + shortest(spanned * frame_ms / 1e3) +
               " s of media time, and the " + std::to_string(pattern.frames()) + " frames of " +
               pattern.name() + " " + shortest(frames * frame_ms / 1e3) + " s at --frame-ms " +
               shortest(frame_ms) + ": they do not line up; packets that all last " + likely +
               " ms (a word a packet) line up at --frame-ms " + likely);
}

int read_delay_trace(std::string_view path, DelaySeries& series) {
  cli::set_activity("reading " + cli::input_name(path));
  const io::FileDescriptor input = cli::open_input(path);
  if (!input.is_open()) {
    return cli::EXIT_FAILED;
  }
  const std::string mistake = read_delay_trace_csv(input.get(), cli::input_name(path),
                                                   [&](const DelayRow& row) { series.add(row); });
  return mistake.empty() ? 0 : cli::failure(mistake);
}

// The paths of --delay-trace A.csv,B.csv.
std::vector<std::string_view> split_traces(std::string_view list) {
  std::vector<std::string_view> paths;
  for (std::size_t from = 0;;) {
    const std::size_t comma = list.find(',', from);
    paths.push_back(list.substr(from, comma == std::string_view::npos ? comma : comma - from));
    if (comma == std::string_view::npos) {
      return paths;
    }
    from = comma + 1;
  }
}

}  // namespace

int run_plot(int argc, char** argv) {
  PlotOptions options;
  const cli::Parsed parsed = cli::parse_options<PlotOptions>(argc, argv, HELP, OPTIONS, options);
  if (parsed.done()) {
    return parsed.status;
  }
  const auto operands = parsed.operands;
  std::vector<std::string_view> inputs(operands.begin(), operands.end() - 1);
  const std::size_t patterns = inputs.size();
  for (const auto& extra : {options.reference, options.measure}) {
    if (extra) {
      inputs.push_back(*extra);
    }
  }
  const std::vector<std::string_view> traces =
      options.delay_traces ? split_traces(*options.delay_traces) : std::vector<std::string_view>{};
  if (traces.size() > patterns) {
    return cli::usage_error(COMMAND, std::to_string(traces.size()) + " delay traces for " +
                                         std::to_string(patterns) +
                                         " patterns: each trace is drawn under a pattern's strip");
  }
  if (std::count(traces.begin(), traces.end(), std::string_view()) > 0) {
    return cli::usage_error(COMMAND, "--delay-trace takes paths separated by commas, none empty");
  }
  inputs.insert(inputs.end(), traces.begin(), traces.end());
  if (std::count(inputs.begin(), inputs.end(), std::string_view("-")) > 1) {
    return cli::usage_error(COMMAND, "standard input (-) can be read only once");
  }
  // Every input is looked up before the output is opened, so that an
  // output naming one is refused before anything is read; each is then
  // opened, read and closed in turn, so that any number of them can be
  // drawn. The picture is put in place only once it is whole.
  std::vector<cli::InputFile> files;
  for (const std::string_view path : inputs) {
    if (!cli::look_up_input(path, files)) {
      return cli::EXIT_FAILED;
    }
  }
  cli::Output output = cli::Output::open(operands.back(), files);
  if (!output.is_open()) {
    return cli::EXIT_FAILED;
  }
  const std::size_t capacity = plot_bin_capacity(options.width);
  // Frame by frame, the plainer method, when the fast paths are off.
  const RateMethod method = io::fast_paths_wanted() ? RateMethod::cheaper : RateMethod::frames;
  std::optional<PlotSeries> reference;
  if (options.reference) {
    reference.emplace(cli::input_name(*options.reference), capacity, options.window,
                      options.frames_per_packet, method);
    if (const int status = read_series(*options.reference, options, *reference); status != 0) {
      return status;
    }
  }
  std::optional<MeasureSeries> measure;
  if (options.measure) {
    measure.emplace(cli::input_name(*options.measure), capacity);
    if (const int status = read_measure(*options.measure, *measure); status != 0) {
      return status;
    }
  }
  std::vector<DelaySeries> delays;
  delays.reserve(traces.size());
  for (const std::string_view trace : traces) {
    delays.emplace_back(cli::input_name(trace), capacity, options.frame_ms);
    if (const int status = read_delay_trace(trace, delays.back()); status != 0) {
      return status;
    }
  }
  std::vector<PlotSeries> series;
  cli::set_activity("setting up " + std::to_string(patterns) + " panels");
  series.reserve(patterns);
  for (std::size_t i = 0; i < patterns; ++i) {
    cli::set_activity("reading " + cli::input_name(inputs[i]));
    series.emplace_back(cli::input_name(inputs[i]), capacity, options.window,
                        options.frames_per_packet, method);
    std::optional<MeasureAgreement> agreement;
    if (measure && i == 0) {
      agreement.emplace(*measure);
    }
    if (const int status =
            read_series(inputs[i], options, series.back(), agreement ? &*agreement : nullptr);
        status != 0) {
      return status;
    }
    if (agreement) {
      if (const int status = agreement->finish(inputs[i], options.format); status != 0) {
        return status;
      }
    }
  }
  for (std::size_t i = 0; i < delays.size() && i < series.size(); ++i) {
    warn_of_misaligned_trace(delays[i], series[i], options.frame_ms);
  }
  cli::set_activity("drawing " + output.name());
  const std::string picture = draw_plot(series, reference ? &*reference : nullptr,
                                        measure ? &*measure : nullptr, options, delays);
  return output.finish(io::write_all(output.fd(), picture.data(), picture.size()));
}

}  // namespace quarnel

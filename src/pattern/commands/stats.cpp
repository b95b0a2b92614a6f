// quarnel-pattern stats: what a pattern holds: rate, bursts, gaps and the
// transition estimates of a two-state model.

#include <cstdio>
#include <string>

#include "cli/common_options.h"
#include "cli/files.h"
#include "cli/messages.h"
#include "cli/option_table.h"
#include "numbers/fraction.h"
#include "pattern/burst_stats.h"
#include "pattern/commands/commands.h"
#include "pattern/fit/loss_fit.h"
#include "pattern/measured_pattern.h"
#include "pattern/read_pattern.h"
#include "pattern/stats_report.h"

namespace quarnel {

namespace {

constexpr const char* COMMAND = "stats";

constexpr cli::CommandHelp HELP = {
    .command = COMMAND,
    .usage =
        "Usage: quarnel-pattern stats [options] PATTERN\n"
        "Prints frames, erased frames, rate, bursts (count, mean, longest, a histogram of\n"
        "lengths 1 to N with one row for longer ones), gaps between bursts (mean, shortest),\n"
        "P(erased | previous erased), P(erased | previous received), the E-model's BurstR,\n"
        "and the burst and gap metrics of RTCP XR VoIP reports (RFC 3611).\n",
    .operands = {1, 1, "expected one PATTERN (a path, or - for standard input)"},
};

// The top of the range that --max-burst accepts, which starts at 1, so the size of the histogram
// is bounded before any input is read.
constexpr std::uint64_t MAX_BURST_ROWS = 100000;

// The report's settings, and what stats reads besides.
struct StatsOptions : StatsReport {
  PatternFormat format = PatternFormat::g192;
  std::optional<std::uint64_t> frames;
  std::uint64_t gmin = 0;
  bool fit = false;
  bool json = false;
};

constexpr cli::Option<StatsOptions> OPTIONS[] = {
    cli::pattern_format_option<&StatsOptions::format>(
        "the pattern's form; g192 is read as quarnel reads it, and a file quarnel refuses is "
        "diagnosed: what it looks like, and the command that converts it"),
    {{.name = "frames",
      .kind = cli::OptionKind::count,
      .value_name = "N",
      .help = "read only the first N frames"},
     &StatsOptions::frames},
    {{.name = "max-burst",
      .kind = cli::OptionKind::count,
      .value_name = "N",
      .help = "longest burst length with its own histogram row",
      .default_value = "10",
      .range = {1, MAX_BURST_ROWS}},
     &StatsOptions::max_burst},
    cli::gmin_option(&StatsOptions::gmin),
    cli::frame_ms_option<StatsOptions>(&StatsOptions::frame_ms,
                                       "frame duration for the durations in milliseconds"),
    {{.name = "fit",
      .help = "fit every model by maximum likelihood, say which fits best, and print the "
              "generate commands that make patterns like this one"},
     &StatsOptions::fit},
    cli::json_option(&StatsOptions::json),
};

}  // namespace

int run_stats(int argc, char** argv) {
  StatsOptions options;
  const cli::Parsed parsed = cli::parse_options<StatsOptions>(argc, argv, HELP, OPTIONS, options);
  if (parsed.done()) {
    return parsed.status;
  }
  const std::string_view path = parsed.operands[0];
  MeasuredPattern measured(options.gmin);
  measured.keep_runs = options.fit;
  const PatternSource source{
      .path = path, .format = options.format, .limit = options.frames.value_or(ALL_FRAMES)};
  const int status = read_pattern_file(source, [&](const unsigned char* erased, std::size_t count) {
    measured.add(erased, count);
    return true;
  });
  if (status != 0) {
    return status;
  }
  measured.finish();
  const BurstStats& stats = measured.stats;
  std::optional<LossFits> fits;
  if (options.fit) {
    fits = fit_loss_models(stats, measured.runs);
    if (!fits->read) {
      return cli::failure(cli::input_name(path) +
                          ": the runs of the pattern could not be kept in a temporary file");
    }
  }
  const LossFits* fitted = fits ? &*fits : nullptr;
  if (options.json) {
    print_stats_json(stdout, stats, options, fitted);
  } else {
    print_stats_text(stdout, stats, options, fitted);
  }
  return cli::finish_stdout();
}

}  // namespace quarnel

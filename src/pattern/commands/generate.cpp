// quarnel-pattern generate: writes a pattern from a loss model and a seed.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "cli/common_options.h"
#include "cli/files.h"
#include "cli/messages.h"
#include "cli/option_table.h"
#include "cli/pattern_output.h"
#include "formats/pattern_writer.h"
#include "pattern/burst_count.h"
#include "pattern/commands/commands.h"
#include "pattern/commands/generate_report.h"
#include "pattern/commands/generate_settings.h"
#include "pattern/commands/model_options.h"
#include "pattern/models/erasure_model.h"

namespace quarnel {

namespace {

constexpr const char* COMMAND = "generate";

constexpr cli::CommandHelp HELP = {
    .command = COMMAND,
    .usage =
        "Usage: quarnel-pattern generate --frames N|--duration T MODEL [options] OUTPUT\n"
        "Writes a frame-erasure pattern of N frames (or T seconds of them) to OUTPUT\n"
        "(- for standard output).\n"
        "Every probability is a percentage, 0 to 100, with at most 9 decimals, and may\n"
        "end in %.\n"
        "\n"
        "Models (--model M):\n"
        "  random (default) --rate PERCENT\n"
        "                      each frame erased independently\n"
        "  gilbert --rate PERCENT --burst MEAN\n"
        "                      bursts of mean length MEAN, long-run rate PERCENT\n"
        "  exact --rate PERCENT\n"
        "                      exactly round((N - K - L) x PERCENT / 100) erased frames,\n"
        "                      K the --lead-in and L the --lead-out\n"
        "  gilbert-elliott --p P [--r R] [--loss-bad H] [--loss-good K]\n"
        "                      good to bad with P, bad to good with R (default 100 - P);\n"
        "                      erased with H in bad (default 100), K in good (default 0)\n"
        "  markov4 --p13 A [--p31 B] [--p32 C] [--p23 D] [--p14 E]\n"
        "                      states 1 received in a gap, 2 received in a burst, 3 erased\n"
        "                      in a burst, 4 an isolated erasure; pIJ from state I to J;\n"
        "                      netem's defaults: B = 100 - A, C = 0, D = 100, E = 0\n"
        "  --like PATTERN      fit the model (without --model: every model, taking the\n"
        "                      one of lowest BIC, as stats --fit shows) to the g192\n"
        "                      PATTERN and generate from the fit (--frames: its length)\n",
    .operands = {1, 1, "expected one OUTPUT (a path, or - for standard output)"},
};

constexpr std::array<cli::Option<GenerateSettings>, 3> LENGTH_OPTIONS = {{
    {{.name = "frames",
      .kind = cli::OptionKind::count,
      .value_name = "N",
      .help = "frames in the pattern (0 allowed)"},
     &GenerateSettings::frames},
    {{.name = "duration",
      .kind = cli::OptionKind::decimal,
      .value_name = "T",
      .help = "instead of --frames: T seconds (decimals allowed) of frames of --frame-ms",
      .takes = "a duration in seconds",
      .max_decimals = 9},
     &GenerateSettings::duration},
    cli::frame_ms_option<GenerateSettings>(&GenerateSettings::frame_ms,
                                           "the frame duration for --duration"),
}};

constexpr std::array<cli::Option<GenerateSettings>, 7> OTHER_OPTIONS = {{
    {{.name = "like",
      .kind = cli::OptionKind::text,
      .value_name = "PATTERN",
      .help = "fit the model, or the one that fits best, to the g192 PATTERN and generate "
              "from the fit",
      .file = true},
     &GenerateSettings::like},
    {{.name = "frames-per-packet",
      .kind = cli::OptionKind::count,
      .value_name = "N",
      .help = "the model decides per packet of N frames",
      .default_value = "1",
      .range = {1, cli::MAX_FRAMES_PER_PACKET}},
     &GenerateSettings::frames_per_packet},
    {{.name = "lead-in",
      .kind = cli::OptionKind::count,
      .value_name = "K",
      .help = "the first K frames are always received",
      .default_value = "0"},
     &GenerateSettings::lead_in},
    {{.name = "lead-out",
      .kind = cli::OptionKind::count,
      .value_name = "L",
      .help = "the last L frames are always received",
      .default_value = "0"},
     &GenerateSettings::lead_out},
    model_seed_row<GenerateSettings>(MODEL_OPTION_NAMES),
    cli::pattern_format_option<&GenerateSettings::format>("the form of OUTPUT"),
    cli::quiet_option(&GenerateSettings::quiet),
}};

constexpr auto OPTIONS = joined_rows(
    LENGTH_OPTIONS,
    model_option_rows<GenerateSettings>(
        MODEL_OPTION_NAMES,
        "the loss model, as above (default random; with --like, the one that fits best)"),
    OTHER_OPTIONS);

// What the report says of a lead-in or lead-out that ends inside a packet.
std::string whole_packets(const GenerateSettings& settings) {
  std::string note;
  if (settings.model_from > settings.lead_in) {
    note = "the lead-in keeps frames 0 to " + std::to_string(settings.model_from - 1) + " received";
  }
  const std::uint64_t lead_out_from = settings.length - settings.lead_out;
  if (settings.model_to < lead_out_from && settings.model_to < settings.length) {
    note += note.empty() ? "the lead-out keeps" : ", the lead-out";
    note += " frames " + std::to_string(settings.model_to) + " to " +
            std::to_string(settings.length - 1) + " received";
  }
  if (note.empty()) {
    return note;
  }
  return "packets count from frame 0, so " + note + ", whole packets";
}

}  // namespace

int run_generate(int argc, char** argv) {
  GenerateSettings settings;
  const cli::Parsed parsed =
      cli::parse_options<GenerateSettings>(argc, argv, HELP, OPTIONS, settings);
  if (parsed.done()) {
    return parsed.status;
  }
  const SettingsCheck check = read_settings(settings);
  if (check.failed) {
    return cli::EXIT_FAILED;
  }
  if (!check.mistake.empty()) {
    return cli::usage_error(COMMAND, check.mistake);
  }
  const auto operands = parsed.operands;
  // --like's pattern is open: an OUTPUT that names it is refused.
  cli::Output output =
      cli::Output::open(operands[0], settings.like_input.get(), settings.like.value_or(""));
  if (!output.is_open()) {
    return cli::EXIT_FAILED;
  }
  PatternWriter writer(output.fd(), settings.format);
  BurstCount drawn;
  const std::unique_ptr<ErasureModel> model = make_erasure_model(settings.model);
  // Frames are made a block at a time, so that each step is a tight loop:
  // the model covers [model_from, model_to), the rest is received.
  constexpr std::uint64_t BLOCK = 4096;
  unsigned char erased[BLOCK];
  for (std::uint64_t done = 0; done < settings.length && writer.error() == 0;) {
    const std::uint64_t end = settings.length - done < BLOCK ? settings.length : done + BLOCK;
    const std::uint64_t from = std::clamp(settings.model_from, done, end);
    const std::uint64_t to = std::clamp(settings.model_to, from, end);
    std::memset(erased, 0, static_cast<std::size_t>(from - done));
    model->fill(erased + (from - done), static_cast<std::size_t>(to - from));
    std::memset(erased + (to - done), 0, static_cast<std::size_t>(end - to));
    const auto count = static_cast<std::size_t>(end - done);
    writer.put(erased, count);
    drawn.add(erased, count);
    done = end;
  }
  if (output.reader_stopped(writer.error())) {
    return 0;  // `generate ... - | head`: the reader has what it wanted
  }
  if (const int status = cli::finish_pattern(output, writer); status != 0) {
    return status;
  }
  if (!settings.quiet) {
    print_generate_report(drawn, settings.model, whole_packets(settings));
  }
  return 0;
}

}  // namespace quarnel

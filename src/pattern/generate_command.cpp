// quarnel-pattern generate: writes a pattern from a loss model and a seed.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "pattern/burst_count.h"
#include "pattern/command_line.h"
#include "pattern/commands.h"
#include "pattern/erasure_model.h"
#include "pattern/pattern_writer.h"

namespace quarnel {

namespace {

constexpr const char* COMMAND = "generate";

// Name, short letter (0 for none) and whether a value follows. Each name needs its branch in
// read_settings, whose chain has no final else: an option added only here would be accepted and
// ignored.
constexpr cli::OptionRule OPTIONS[] = {
    {"frames", 0, true},  {"rate", 0, true}, {"model", 0, true},  {"burst", 0, true},
    {"lead-in", 0, true}, {"seed", 0, true}, {"format", 0, true}, {"quiet", 'q', false},
};

// Filled by read_settings, and complete only when that returns true. frames is the whole pattern,
// lead-in included, while model.frames is what remains for the model. output is a view, so the
// argument text must outlive the settings.
struct GenerateSettings {
  ModelSettings model;
  std::uint64_t frames = 0;
  std::uint64_t lead_in = 0;
  PatternFormat format = PatternFormat::g192;
  bool quiet = false;
  std::string_view output;
};

// Fills `settings` from the options; prints the usage error and returns
// false when they do not make a possible pattern.
bool read_settings(const cli::ParsedArgs& args, GenerateSettings& settings) {
  // Zero frames and a rate of 0 are both allowed, so the values themselves cannot show that an
  // option was left out.
  bool have_frames = false;
  bool have_rate = false;
  // Held back until the loop ends, because --burst may come before the --model that decides
  // whether it is allowed.
  std::optional<double> burst;
  for (const cli::Option& option : args.options) {
    const std::string value(option.value);
    if (option.name == "frames") {
      const auto frames = cli::parse_count(option.value);
      if (!frames) {
        // The comma drops usage_error's own result: the caller needs only false, and returns
        // EXIT_USAGE itself.
        return cli::usage_error(COMMAND, "--frames takes a whole number, not '" + value + "'"),
               false;
      }
      settings.frames = *frames;
      have_frames = true;
    } else if (option.name == "rate") {
      const auto rate = parse_erasure_rate(option.value);
      if (!rate) {
        return cli::usage_error(COMMAND, "--rate takes a percentage from 0 to 100 with at most " +
                                             std::to_string(RATE_MAX_DECIMALS) +
                                             " decimals, not '" + value + "'"),
               false;
      }
      settings.model.rate = *rate;
      have_rate = true;
    } else if (option.name == "model") {
      if (value == "random") {
        settings.model.kind = ModelKind::random;
      } else if (value == "gilbert") {
        settings.model.kind = ModelKind::gilbert;
      } else if (value == "exact") {
        settings.model.kind = ModelKind::exact;
      } else {
        return cli::usage_error(COMMAND,
                                "unknown model '" + value + "'; models are random, gilbert, exact"),
               false;
      }
    } else if (option.name == "burst") {
      burst = cli::parse_real(option.value);
      if (!burst || *burst < 1.0) {
        return cli::usage_error(
                   COMMAND, "--burst takes a mean burst length of at least 1, not '" + value + "'"),
               false;
      }
    } else if (option.name == "lead-in") {
      const auto lead_in = cli::parse_count(option.value);
      if (!lead_in) {
        return cli::usage_error(COMMAND, "--lead-in takes a whole number, not '" + value + "'"),
               false;
      }
      settings.lead_in = *lead_in;
    } else if (option.name == "seed") {
      const auto seed = cli::parse_count(option.value);
      if (!seed) {
        return cli::usage_error(COMMAND,
                                "--seed takes an unsigned 64-bit number, not '" + value + "'"),
               false;
      }
      settings.model.seed = *seed;
    } else if (option.name == "format") {
      const auto format = cli::parse_format(COMMAND, option.value);
      if (!format) {
        return false;
      }
      settings.format = *format;
    } else if (option.name == "quiet") {
      settings.quiet = true;
    }
  }
  if (!have_frames || !have_rate) {
    return cli::usage_error(COMMAND, have_frames ? "--rate is required" : "--frames is required"),
           false;
  }
  if (args.operands.size() != 1) {
    return cli::usage_error(COMMAND, "expected one OUTPUT (a path, or - for standard output)"),
           false;
  }
  settings.output = args.operands[0];
  // Checked before the subtraction below, which is unsigned and would wrap to a huge count.
  if (settings.lead_in > settings.frames) {
    return cli::usage_error(COMMAND, "--lead-in is longer than --frames"), false;
  }
  // The model covers only the frames after the lead-in, so the rate applies to those: 1000 frames
  // with a lead-in of 200 at 10 % give about 80 erased, 8 % of the whole pattern.
  settings.model.frames = settings.frames - settings.lead_in;
  if (settings.model.kind == ModelKind::gilbert) {
    if (!burst) {
      return cli::usage_error(COMMAND, "--model gilbert needs --burst MEAN"), false;
    }
    // A received frame is followed by an erased one with probability r / ((1 - r) * burst), which
    // must not pass 1, so the burst must be at least r / (1 - r). At 80 % that is 4, and --burst 3
    // is refused; at 100 % it is infinite.
    const double smallest = smallest_gilbert_burst(settings.model.rate);
    // Taken first, as the next test would refuse every finite burst too, but with a useless bound
    // of inf in its message.
    if (std::isinf(smallest)) {
      return cli::usage_error(COMMAND,
                              "a rate of 100 % leaves no received frame to end a "
                              "burst; use --model random or exact"),
             false;
    }
    if (*burst < smallest) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "at a rate of %.6g %% the mean burst length must be at least %.6g, so "
                    "--burst %.6g is too short",
                    100.0 * settings.model.rate.probability(), smallest, *burst);
      return cli::usage_error(COMMAND, text), false;
    }
    settings.model.mean_burst = *burst;
  } else if (burst) {
    return cli::usage_error(COMMAND, "--burst goes with --model gilbert only"), false;
  }
  return true;
}

// Reports what was drawn, not what was asked for, counted over the whole pattern with its lead-in.
// It goes to standard error, so that it cannot mix with a pattern written to standard output.
void print_generated(const BurstCount& stats) {
  // Stays "-" when nothing was erased, where the mean would divide by zero; 12 erased frames in 5
  // bursts give 2.400000.
  char mean_text[32] = "-";
  if (stats.bursts() != 0) {
    std::snprintf(mean_text, sizeof mean_text, "%.6f",
                  static_cast<double>(stats.erased()) / static_cast<double>(stats.bursts()));
  }
  const double rate = stats.frames() == 0 ? 0.0
                                          : 100.0 * static_cast<double>(stats.erased()) /
                                                static_cast<double>(stats.frames());
  std::fprintf(stderr,
               "quarnel-pattern: %llu frames, %llu erased, rate %s %%, %llu bursts, mean burst "
               "length %s\n",
               static_cast<unsigned long long>(stats.frames()),
               static_cast<unsigned long long>(stats.erased()), cli::format_rate(rate).c_str(),
               static_cast<unsigned long long>(stats.bursts()), mean_text);
}

}  // namespace

// Arguments are checked in full before the output is created, so a usage error creates no file.
// Blocks then go from the model to the writer and the counter, and the summary comes only after
// close_output has returned 0.
int run_generate(std::span<char* const> args) {
  static constexpr const char* HELP =
      "Usage: quarnel-pattern generate --frames N --rate PERCENT [options] OUTPUT\n"
      "Writes a frame-erasure pattern of N frames to OUTPUT (- for standard output).\n"
      "\n"
      "  --frames N          frames in the pattern (0 allowed)\n"
      "  --rate PERCENT      erasure rate, 0 to 100, decimals allowed\n"
      "  --model M           random (default): each frame erased independently\n"
      "                      gilbert: bursts of mean length --burst, long-run rate PERCENT\n"
      "                      exact: exactly round(frames * PERCENT / 100) erased frames\n"
      "  --burst MEAN        mean burst length for --model gilbert (at least 1)\n"
      "  --lead-in K         the first K frames are always received (default 0)\n"
      "  --seed S            unsigned 64-bit seed (default 1); same seed, same bytes\n"
      "  --format F          g192 (default), g192-be, byte, compact, text\n"
      "  -q, --quiet         no summary line on standard error\n";
  int early_exit = 0;
  const std::optional<cli::ParsedArgs> parsed =
      cli::parse_args(COMMAND, HELP, args, OPTIONS, early_exit);
  if (!parsed) {
    return early_exit;
  }
  GenerateSettings settings;
  if (!read_settings(*parsed, settings)) {
    return cli::EXIT_USAGE;
  }
  io::FileDescriptor output = cli::create_output(settings.output, -1, "");
  if (!output.is_open()) {
    return cli::EXIT_FAILED;
  }
  PatternWriter writer(output.get(), settings.format);
  BurstCount stats;
  ErasureModel model(settings.model);
  // Frames are made a block at a time, so that each step is a tight loop.
  constexpr std::size_t BLOCK = 4096;
  unsigned char erased[BLOCK];
  // With 10000 frames the blocks are 4096, 4096 and 1808. With no frames the loop is skipped, yet
  // the writer is still finished below.
  for (std::uint64_t done = 0; done < settings.frames;) {
    const std::size_t count =
        settings.frames - done < BLOCK ? static_cast<std::size_t>(settings.frames - done) : BLOCK;
    // How much of this block still lies in the lead-in: for a lead-in of 5000, 4096 frames, then
    // 904, then 0.
    std::size_t lead = 0;
    if (done < settings.lead_in) {
      lead = settings.lead_in - done < count ? static_cast<std::size_t>(settings.lead_in - done)
                                             : count;
      std::memset(erased, 0, lead);
    }
    // Fills just the rest of the block, possibly nothing. Over all blocks the counts add up to
    // model.frames: 0, 3192 and 1808 make 5000 in the same example.
    model.fill(erased + lead, count - lead);
    writer.put(erased, count);
    stats.add(erased, count);
    done += count;
  }
  // finish() is evaluated as an argument, so it has run before close_output starts.
  if (const int status = cli::close_output(settings.output, output, writer.finish()); status != 0) {
    return status;
  }
  if (!settings.quiet) {
    print_generated(stats);
  }
  return 0;
}

}  // namespace quarnel

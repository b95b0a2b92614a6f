// quarnel-pattern generate: writes a pattern from a loss model and a seed.

#include <cstdio>
#include <cstring>
#include <string>

#include "formats/erasure_percent.h"
#include "formats/pattern_writer.h"
#include "pattern/burst_count.h"
#include "pattern/commands/commands.h"
#include "pattern/commands/compact_padding.h"
#include "pattern/files.h"
#include "pattern/messages.h"
#include "pattern/models/erasure_model.h"
#include "pattern/models/gilbert_model.h"
#include "pattern/numbers.h"
#include "pattern/options.h"

namespace quarnel {

namespace {

constexpr const char* COMMAND = "generate";

constexpr const char* HELP =
    "Usage: quarnel-pattern generate --frames N --rate PERCENT [options] OUTPUT\n"
    "Writes a frame-erasure pattern of N frames to OUTPUT (- for standard output).\n"
    "\n"
    "  --frames N          frames in the pattern (0 allowed)\n"
    "  --rate PERCENT      erasure rate, 0 to 100, decimals allowed\n"
    "  --model M           random (default): each frame erased independently\n"
    "                      gilbert: bursts of mean length --burst, long-run rate PERCENT\n"
    "                      exact: exactly round((N - K) x PERCENT / 100) erased frames,\n"
    "                      K the --lead-in\n"
    "  --burst MEAN        mean burst length for --model gilbert (at least 1)\n"
    "  --lead-in K         the first K frames are always received (default 0)\n"
    "  --seed S            unsigned 64-bit seed (default 1); same seed, same bytes\n"
    "  --format F          g192 (default), g192-be, byte, compact, text\n"
    "  -q, --quiet         no summary line on standard error\n";

enum OptionId : int {
  FRAMES = 256,
  RATE,
  MODEL,
  BURST,
  LEAD_IN,
  SEED,
  FORMAT,
  QUIET = 'q',
  HELP_OPTION = 'h',
};

constexpr option OPTIONS[] = {
    {"frames", required_argument, nullptr, FRAMES},   {"rate", required_argument, nullptr, RATE},
    {"model", required_argument, nullptr, MODEL},     {"burst", required_argument, nullptr, BURST},
    {"lead-in", required_argument, nullptr, LEAD_IN}, {"seed", required_argument, nullptr, SEED},
    {"format", required_argument, nullptr, FORMAT},   {"quiet", no_argument, nullptr, QUIET},
    {"help", no_argument, nullptr, HELP_OPTION},      {nullptr, 0, nullptr, 0},
};

// The options as given; read_settings checks them.
struct GenerateArgs {
  const char* frames = nullptr;
  const char* rate = nullptr;
  const char* model = "random";
  const char* burst = nullptr;
  const char* lead_in = "0";
  const char* seed = "1";
  const char* format = "g192";
  bool quiet = false;
};

struct GenerateSettings {
  ModelSettings model;
  std::uint64_t frames = 0;
  std::uint64_t lead_in = 0;
  PatternFormat format = PatternFormat::g192;
  bool quiet = false;
};

std::string quoted(const char* text) {
  std::string word = "'";  // appended, not "'" + text: GCC 12 warns falsely on that
  word += text;
  word += '\'';
  return word;
}

std::optional<ModelKind> parse_model(std::string_view name) {
  if (name == "random") {
    return ModelKind::random;
  }
  if (name == "gilbert") {
    return ModelKind::gilbert;
  }
  if (name == "exact") {
    return ModelKind::exact;
  }
  return std::nullopt;
}

// Why the mean burst does not go with the rate, or "" when it does.
std::string check_gilbert(const GenerateArgs& args, ErasureRate rate, Decimal burst) {
  if (gilbert_burst_allowed(rate, burst)) {
    return "";
  }
  const BurstBound bound = smallest_gilbert_burst(rate);
  if (bound.denominator == 0) {
    return "a rate of 100 % leaves no received frame to end a burst; use --model random or exact";
  }
  return "at a rate of " + std::string(args.rate) + " % the mean burst length must be at least " +
         format_fraction(bound.numerator, bound.denominator) + ", so --burst " + args.burst +
         " is too short";
}

// Fills `settings` from `args`; returns why they make no possible pattern,
// or "" when they do.
std::string read_settings(const GenerateArgs& args, GenerateSettings& settings) {
  if (args.frames == nullptr) {
    return "--frames is required";
  }
  if (args.rate == nullptr) {
    return "--rate is required";
  }
  const std::optional<std::uint64_t> frames = parse_count(args.frames);
  if (!frames) {
    return "--frames takes a whole number, not " + quoted(args.frames);
  }
  const std::optional<ErasureRate> rate = parse_erasure_rate(args.rate);
  if (!rate) {
    return "--rate takes a percentage from 0 to 100 with at most " +
           std::to_string(RATE_MAX_DECIMALS) + " decimals, not " + quoted(args.rate);
  }
  const std::optional<ModelKind> model = parse_model(args.model);
  if (!model) {
    return "unknown model " + quoted(args.model) + "; models are random, gilbert, exact";
  }
  const std::optional<std::uint64_t> lead_in = parse_count(args.lead_in);
  if (!lead_in) {
    return "--lead-in takes a whole number, not " + quoted(args.lead_in);
  }
  if (*lead_in > *frames) {
    return "--lead-in is longer than --frames";
  }
  const std::optional<std::uint64_t> seed = parse_count(args.seed);
  if (!seed) {
    return "--seed takes an unsigned 64-bit number, not " + quoted(args.seed);
  }
  const std::optional<PatternFormat> format = parse_pattern_format(args.format);
  if (!format) {
    return "unknown format " + quoted(args.format) + "; formats are " + PATTERN_FORMAT_NAMES;
  }
  settings.frames = *frames;
  settings.lead_in = *lead_in;
  settings.format = *format;
  settings.quiet = args.quiet;
  settings.model.kind = *model;
  settings.model.rate = *rate;
  settings.model.seed = *seed;
  settings.model.frames = *frames - *lead_in;
  if (*model != ModelKind::gilbert) {
    return args.burst == nullptr ? "" : "--burst goes with --model gilbert only";
  }
  if (args.burst == nullptr) {
    return "--model gilbert needs --burst MEAN";
  }
  const std::optional<Decimal> burst = parse_decimal(args.burst, 18, true);
  if (!burst || burst->numerator < burst->denominator) {
    return "--burst takes a mean burst length of at least 1, not " + quoted(args.burst);
  }
  settings.model.mean_burst = burst->value();
  return check_gilbert(args, *rate, *burst);
}

std::string plural(std::uint64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

void print_generated(const BurstCount& stats) {
  const std::string mean = stats.bursts() == 0 ? "-"
                                               : format_figure(static_cast<double>(stats.erased()) /
                                                               static_cast<double>(stats.bursts()));
  std::fprintf(stderr,
               "quarnel-pattern: %llu frames, %llu erased, rate %s %%, %s, mean burst "
               "length %s\n",
               static_cast<unsigned long long>(stats.frames()),
               static_cast<unsigned long long>(stats.erased()),
               format_figure(erasure_percent(stats.erased(), stats.frames())).c_str(),
               plural(stats.bursts(), "burst").c_str(), mean.c_str());
}

}  // namespace

int run_generate(int argc, char** argv) {
  GenerateArgs args;
  cli::OptionParser parser(COMMAND, HELP, "hq", OPTIONS);
  for (int id = 0; (id = parser.next(argc, argv)) != cli::OptionParser::DONE;) {
    switch (id) {
      case FRAMES:
        args.frames = parser.value();
        break;
      case RATE:
        args.rate = parser.value();
        break;
      case MODEL:
        args.model = parser.value();
        break;
      case BURST:
        args.burst = parser.value();
        break;
      case LEAD_IN:
        args.lead_in = parser.value();
        break;
      case SEED:
        args.seed = parser.value();
        break;
      case FORMAT:
        args.format = parser.value();
        break;
      case QUIET:
        args.quiet = true;
        break;
      default:
        return parser.status();
    }
  }
  GenerateSettings settings;
  if (const std::string mistake = read_settings(args, settings); !mistake.empty()) {
    return cli::usage_error(COMMAND, mistake);
  }
  const auto operands = parser.operands(argc, argv);
  if (operands.size() != 1) {
    return cli::usage_error(COMMAND, "expected one OUTPUT (a path, or - for standard output)");
  }
  cli::Output output = cli::Output::open(operands[0]);
  if (!output.is_open()) {
    return cli::EXIT_FAILED;
  }
  PatternWriter writer(output.fd(), settings.format);
  BurstCount stats;
  const std::unique_ptr<ErasureModel> model = make_erasure_model(settings.model);
  // Frames are made a block at a time, so that each step is a tight loop.
  constexpr std::size_t BLOCK = 4096;
  unsigned char erased[BLOCK];
  for (std::uint64_t done = 0; done < settings.frames && writer.error() == 0;) {
    const std::size_t count =
        settings.frames - done < BLOCK ? static_cast<std::size_t>(settings.frames - done) : BLOCK;
    std::size_t lead = 0;
    if (done < settings.lead_in) {
      lead = settings.lead_in - done < count ? static_cast<std::size_t>(settings.lead_in - done)
                                             : count;
      std::memset(erased, 0, lead);
    }
    model->fill(erased + lead, count - lead);
    writer.put(erased, count);
    stats.add(erased, count);
    done += count;
  }
  if (const int status = output.finish(writer.finish()); status != 0) {
    return status;
  }
  warn_compact_padding(output.name(), writer);
  if (!settings.quiet) {
    print_generated(stats);
  }
  return 0;
}

}  // namespace quarnel

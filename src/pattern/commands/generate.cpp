// quarnel-pattern generate: writes a pattern from a loss model and a seed.

#include <algorithm>
#include <cstring>
#include <string>

#include "cli/files.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/pattern_output.h"
#include "formats/pattern_writer.h"
#include "pattern/burst_count.h"
#include "pattern/commands/commands.h"
#include "pattern/commands/generate_report.h"
#include "pattern/commands/generate_settings.h"
#include "pattern/models/erasure_model.h"

namespace quarnel {

namespace {

constexpr const char* COMMAND = "generate";

constexpr const char* HELP =
    "Usage: quarnel-pattern generate --frames N MODEL [options] OUTPUT\n"
    "Writes a frame-erasure pattern of N frames to OUTPUT (- for standard output).\n"
    "Every probability is a percentage, 0 to 100, with at most 9 decimals.\n"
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
    "  markov4 --p13 A --p31 B [--p32 C] [--p23 D] [--p14 E]\n"
    "                      states 1 received in a gap, 2 received in a burst, 3 erased\n"
    "                      in a burst, 4 an isolated erasure; pIJ from state I to J\n"
    "  --like PATTERN      with --model gilbert or markov4: fit the model to the g192\n"
    "                      PATTERN and generate from the fit (--frames: its length)\n"
    "\n"
    "  --frames N          frames in the pattern (0 allowed)\n"
    "  --frames-per-packet N  the model decides per packet of N frames (default 1)\n"
    "  --lead-in K         the first K frames are always received (default 0)\n"
    "  --lead-out L        the last L frames are always received (default 0)\n"
    "  --seed S            unsigned 64-bit seed (default 1); same seed, same bytes\n"
    "  --format F          g192 (default), g192-be, byte, compact, text\n"
    "  -q, --quiet         no report line on standard error\n";

enum OptionId : int {
  FRAMES = 256,
  RATE,
  MODEL,
  BURST,
  P,
  R,
  LOSS_BAD,
  LOSS_GOOD,
  P13,
  P31,
  P32,
  P23,
  P14,
  FRAMES_PER_PACKET,
  LEAD_IN,
  LEAD_OUT,
  LIKE,
  SEED,
  FORMAT,
  QUIET = 'q',
  HELP_OPTION = 'h',
};

constexpr option OPTIONS[] = {
    {"frames", required_argument, nullptr, FRAMES},
    {"rate", required_argument, nullptr, RATE},
    {"model", required_argument, nullptr, MODEL},
    {"burst", required_argument, nullptr, BURST},
    {"p", required_argument, nullptr, P},
    {"r", required_argument, nullptr, R},
    {"loss-bad", required_argument, nullptr, LOSS_BAD},
    {"loss-good", required_argument, nullptr, LOSS_GOOD},
    {"p13", required_argument, nullptr, P13},
    {"p31", required_argument, nullptr, P31},
    {"p32", required_argument, nullptr, P32},
    {"p23", required_argument, nullptr, P23},
    {"p14", required_argument, nullptr, P14},
    {"frames-per-packet", required_argument, nullptr, FRAMES_PER_PACKET},
    {"lead-in", required_argument, nullptr, LEAD_IN},
    {"lead-out", required_argument, nullptr, LEAD_OUT},
    {"like", required_argument, nullptr, LIKE},
    {"seed", required_argument, nullptr, SEED},
    {"format", required_argument, nullptr, FORMAT},
    {"quiet", no_argument, nullptr, QUIET},
    {"help", no_argument, nullptr, HELP_OPTION},
    {nullptr, 0, nullptr, 0},
};

// The value of each option with a value; nullptr for the others.
const char* GenerateArgs::*field_of(int id) {
  switch (id) {
    case FRAMES:
      return &GenerateArgs::frames;
    case RATE:
      return &GenerateArgs::rate;
    case MODEL:
      return &GenerateArgs::model;
    case BURST:
      return &GenerateArgs::burst;
    case P:
      return &GenerateArgs::p;
    case R:
      return &GenerateArgs::r;
    case LOSS_BAD:
      return &GenerateArgs::loss_bad;
    case LOSS_GOOD:
      return &GenerateArgs::loss_good;
    case P13:
      return &GenerateArgs::p13;
    case P31:
      return &GenerateArgs::p31;
    case P32:
      return &GenerateArgs::p32;
    case P23:
      return &GenerateArgs::p23;
    case P14:
      return &GenerateArgs::p14;
    case FRAMES_PER_PACKET:
      return &GenerateArgs::frames_per_packet;
    case LEAD_IN:
      return &GenerateArgs::lead_in;
    case LEAD_OUT:
      return &GenerateArgs::lead_out;
    case LIKE:
      return &GenerateArgs::like;
    case SEED:
      return &GenerateArgs::seed;
    case FORMAT:
      return &GenerateArgs::format;
    default:
      return nullptr;
  }
}

}  // namespace

int run_generate(int argc, char** argv) {
  GenerateArgs args;
  cli::OptionParser parser(COMMAND, HELP, "hq", OPTIONS);
  for (int id = 0; (id = parser.next(argc, argv)) != cli::OptionParser::DONE;) {
    if (id == QUIET) {
      args.quiet = true;
    } else if (const char* GenerateArgs::*field = field_of(id)) {
      args.*field = parser.value();
    } else {
      return parser.status();
    }
  }
  const auto operands = cli::OptionParser::operands(argc, argv);
  if (operands.size() != 1) {
    return cli::usage_error(COMMAND, "expected one OUTPUT (a path, or - for standard output)");
  }
  GenerateSettings settings;
  const SettingsCheck check = read_settings(args, settings);
  if (check.failed) {
    return cli::EXIT_FAILED;
  }
  if (!check.mistake.empty()) {
    return cli::usage_error(COMMAND, check.mistake);
  }
  cli::Output output = cli::Output::open(operands[0]);
  if (!output.is_open()) {
    return cli::EXIT_FAILED;
  }
  PatternWriter writer(output.fd(), settings.format);
  BurstCount drawn;
  const std::unique_ptr<ErasureModel> model = make_erasure_model(settings.model);
  // Frames are made a block at a time, so that each step is a tight loop:
  // the model covers [lead_in, frames - lead_out), the rest is received.
  constexpr std::uint64_t BLOCK = 4096;
  unsigned char erased[BLOCK];
  const std::uint64_t model_end = settings.frames - settings.lead_out;
  for (std::uint64_t done = 0; done < settings.frames && writer.error() == 0;) {
    const std::uint64_t end = settings.frames - done < BLOCK ? settings.frames : done + BLOCK;
    const std::uint64_t from = std::clamp(settings.lead_in, done, end);
    const std::uint64_t to = std::clamp(model_end, from, end);
    std::memset(erased, 0, static_cast<std::size_t>(from - done));
    model->fill(erased + (from - done), static_cast<std::size_t>(to - from));
    std::memset(erased + (to - done), 0, static_cast<std::size_t>(end - to));
    const auto count = static_cast<std::size_t>(end - done);
    writer.put(erased, count);
    drawn.add(erased, count);
    done = end;
  }
  if (const int status = cli::finish_pattern(output, writer); status != 0) {
    return status;
  }
  if (!settings.quiet) {
    print_generate_report(drawn, settings.model);
  }
  return 0;
}

}  // namespace quarnel

// quarnel-pattern measure: how much worse the decoded speech sounds, frame
// by frame, against the decode of the clean bitstream, split by what the
// pattern did to each frame.

#include "measure/measure_command.h"

#include <string>

#include "cli/messages.h"
#include "cli/numbers.h"
#include "cli/options.h"
#include "measure/measurement_run.h"

namespace quarnel::measure {

namespace {

constexpr const char* COMMAND = "measure";

constexpr const char* HELP =
    "Usage: quarnel-pattern measure [options] PATTERN REFERENCE DEGRADED\n"
    "Compares DEGRADED, a decoder's output for a bitstream erased by quarnel with\n"
    "the G.192 PATTERN, frame by frame against REFERENCE, the same decoder's output\n"
    "for the clean bitstream: mono audio files of one sample rate (WAV, FLAC and\n"
    "whatever libsndfile reads). Each frame is erased, recovery (one of the first\n"
    "received frames after an erasure) or clean; for each class the report gives the\n"
    "log-spectral distance (LSD) of the active frames, the segmental SNR of received\n"
    "ones and the share of erased frames muted. A pattern shorter than the audio\n"
    "wraps, as quarnel wraps it. REFERENCE is read twice, so it must be a file.\n"
    "\n"
    "  --frame-ms MS       frame duration in milliseconds (default 20)\n"
    "  --recovery N        received frames after an erasure that count as\n"
    "                      recovery (default 5)\n"
    "  --json              the report as one JSON object\n"
    "  --frames-out FILE   one CSV row per frame: frame,class,active,lsd_db,snr_db\n";

// At most a second a frame: a frame is a codec's, tens of milliseconds.
constexpr std::uint64_t MAX_FRAME_MS = 1000;

enum OptionId : int {
  FRAME_MS = 256,
  RECOVERY,
  JSON,
  FRAMES_OUT,
  HELP_OPTION = 'h',
};

constexpr option OPTIONS[] = {
    {"frame-ms", required_argument, nullptr, FRAME_MS},
    {"recovery", required_argument, nullptr, RECOVERY},
    {"json", no_argument, nullptr, JSON},
    {"frames-out", required_argument, nullptr, FRAMES_OUT},
    {"help", no_argument, nullptr, HELP_OPTION},
    {nullptr, 0, nullptr, 0},
};

std::string quoted(const char* text) { return std::string("'") + text + "'"; }

std::string read_frame_ms(const char* text, MeasureSettings& settings) {
  const std::optional<Decimal> frame_ms = parse_decimal(text, 6);
  if (!frame_ms || frame_ms->numerator == 0 ||
      Uint128{frame_ms->numerator} > Uint128{MAX_FRAME_MS} * frame_ms->denominator) {
    return "--frame-ms takes a duration in milliseconds above 0 and at most " +
           std::to_string(MAX_FRAME_MS) + ", not " + quoted(text);
  }
  settings.frame_ms = *frame_ms;
  return "";
}

std::string read_recovery(const char* text, MeasureSettings& settings) {
  const std::optional<std::uint64_t> frames = parse_count(text);
  if (!frames) {
    return "--recovery takes a whole number of frames, not " + quoted(text);
  }
  settings.recovery_frames = *frames;
  return "";
}

}  // namespace

int run_measure(int argc, char** argv) {
  MeasureSettings settings;
  cli::OptionParser parser(COMMAND, HELP, "h", OPTIONS);
  for (int id = 0; (id = parser.next(argc, argv)) != cli::OptionParser::DONE;) {
    std::string mistake;
    if (id == FRAME_MS) {
      mistake = read_frame_ms(parser.value(), settings);
    } else if (id == RECOVERY) {
      mistake = read_recovery(parser.value(), settings);
    } else if (id == JSON) {
      settings.json = true;
    } else if (id == FRAMES_OUT) {
      settings.frames_out = parser.value();
    } else {
      return parser.status();
    }
    if (!mistake.empty()) {
      return cli::usage_error(COMMAND, mistake);
    }
  }
  const auto operands = cli::OptionParser::operands(argc, argv);
  if (operands.size() != 3) {
    return cli::usage_error(COMMAND, "expected PATTERN, REFERENCE and DEGRADED");
  }
  return run_measurement(settings, {operands[0], operands[1], operands[2]});
}

}  // namespace quarnel::measure

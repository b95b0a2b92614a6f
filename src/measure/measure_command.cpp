// quarnel-pattern measure: how much worse the decoded speech sounds, frame
// by frame, against the decode of the clean bitstream, split by what the
// pattern did to each frame.

#include "measure/measure_command.h"

#include "cli/common_options.h"
#include "cli/option_table.h"
#include "measure/measurement_run.h"

namespace quarnel::measure {

namespace {

constexpr cli::CommandHelp HELP = {
    .command = "measure",
    .usage =
        "Usage: quarnel-pattern measure [options] PATTERN REFERENCE DEGRADED\n"
        "Compares DEGRADED, a decoder's output for a bitstream erased by quarnel with\n"
        "the G.192 PATTERN, frame by frame against REFERENCE, the same decoder's output\n"
        "for the clean bitstream: mono audio files of one sample rate (WAV, FLAC and\n"
        "whatever libsndfile reads). Each frame is erased, recovery (one of the first\n"
        "received frames after an erasure) or clean; for each class the report gives\n"
        "the log-spectral distance (LSD) of the active frames, the segmental SNR of\n"
        "received ones and the share of erased frames muted; then the whole call's mean\n"
        "LSD with its 95 % confidence interval, and the received frames'. A warning says\n"
        "when the figures contradict the pattern. A pattern shorter than the audio\n"
        "wraps, as quarnel wraps it. REFERENCE is read twice, so it must be a file;\n"
        "DEGRADED may be - for standard input.\n",
    .operands = {3, 3, "expected PATTERN, REFERENCE and DEGRADED"},
};

constexpr cli::Option<MeasureSettings> OPTIONS[] = {
    cli::frame_ms_option<MeasureSettings>(&MeasureSettings::frame_ms,
                                          "frame duration in milliseconds"),
    {{.name = "recovery",
      .kind = cli::OptionKind::count,
      .value_name = "N",
      .help = "received frames after an erasure that count as recovery",
      .default_value = "5",
      .unit = "frames"},
     &MeasureSettings::recovery_frames},
    {{.name = "json", .help = "the report as one JSON object"}, &MeasureSettings::json},
    {{.name = "frames-out",
      .kind = cli::OptionKind::text,
      .value_name = "FILE",
      .help = "one CSV row per frame (- for standard output): "
              "frame,class,active,lsd_db,snr_db",
      .file = true},
     &MeasureSettings::frames_out},
    {{.name = "summary-csv",
      .kind = cli::OptionKind::text,
      .value_name = "FILE",
      .help = "append the run's figures to FILE as one CSV row, with a header when FILE is new",
      .file = true},
     &MeasureSettings::summary_csv},
};

}  // namespace

int run_measure(int argc, char** argv) {
  MeasureSettings settings;
  const cli::Parsed parsed =
      cli::parse_options<MeasureSettings>(argc, argv, HELP, OPTIONS, settings);
  // The parser has settled the call by itself: its status becomes the exit status, and the
  // operands are not touched.
  if (parsed.done()) {
    return parsed.status;
  }
  // MeasureFiles is filled by position: pattern, reference, degraded. All three are string views,
  // so a swapped pair would still compile, yet only the reference is read twice.
  return run_measurement(settings, {parsed.operands[0], parsed.operands[1], parsed.operands[2]});
}

}  // namespace quarnel::measure

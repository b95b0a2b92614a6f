#include "measure/measurement_run.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "cli/files.h"
#include "cli/messages.h"
#include "measure/audio_file.h"
#include "measure/frame_comparison.h"
#include "measure/frame_figures.h"
#include "measure/frame_rows.h"
#include "measure/measure_report.h"
#include "measure/pattern_agreement.h"
#include "measure/summary_row.h"
#include "numbers/clock_ticks.h"
#include "numbers/fraction.h"
#include "pattern/read_pattern.h"

namespace quarnel::measure {

namespace {

// A frame is active when its reference energy is at most 50 dB below the
// loudest frame's.
constexpr double ACTIVITY_RATIO = 1e-5;

std::string count_of(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Lengths a frame or more apart: the decoder dropped or added frames, and
// the frames after the first such no longer line up with the pattern's.
int check_lengths(const AudioFile& reference, const AudioFile& degraded, std::uint64_t ref_samples,
                  std::uint64_t deg_samples, std::uint64_t frame_length) {
  const std::uint64_t apart =
      ref_samples > deg_samples ? ref_samples - deg_samples : deg_samples - ref_samples;
  if (apart < frame_length) {
    return 0;
  }
  const bool shorter = deg_samples < ref_samples;
  return cli::failure(degraded.name() + " is " + count_of(apart / frame_length, "frame", "frames") +
                      (shorter ? " shorter" : " longer") + " than " + reference.name() + " (" +
                      count_of(apart, "sample", "samples") + ", " + std::to_string(frame_length) +
                      " a frame): the decoder " + (shorter ? "dropped" : "added") +
                      " frames, so the frames no longer line up with the pattern");
}

int no_whole_frame(const AudioFile& audio, std::uint64_t samples, std::uint64_t frame_length) {
  return cli::failure(audio.name() + " holds no whole frame (" +
                      count_of(samples, "sample", "samples") + ", " + std::to_string(frame_length) +
                      " a frame)");
}

int check_formats(const AudioFile& reference, const AudioFile& degraded) {
  for (const AudioFile* audio : {&reference, &degraded}) {
    if (audio->channels() != 1) {
      return cli::failure(audio->name() + " has " + std::to_string(audio->channels()) +
                          " channels; measure compares mono audio (sox IN -c 1 OUT makes it)");
    }
  }
  if (reference.sample_rate() != degraded.sample_rate()) {
    return cli::failure(reference.name() + " is at " + std::to_string(reference.sample_rate()) +
                        " Hz and " + degraded.name() + " at " +
                        std::to_string(degraded.sample_rate()) +
                        " Hz; both must be the decoder's output, at one sample rate");
  }
  if (!reference.rereadable()) {
    return cli::failure(reference.name() +
                        " is read twice (once for its loudest frame), so it must be a file, not "
                        "a pipe");
  }
  return 0;
}

// The samples a frame at the file's rate, or 0 after the message.
std::uint64_t frame_length_at(int sample_rate, Fraction frame_ms, const std::string& frame_text) {
  const std::uint64_t rate = sample_rate > 0 ? static_cast<std::uint64_t>(sample_rate) : 0;
  const std::optional<Uint128> samples = whole_ticks(frame_ms, rate);
  if (!samples || *samples == 0) {
    cli::failure("a frame of " + frame_text + " ms at " + std::to_string(sample_rate) +
                 " Hz is not a whole number of samples; choose --frame-ms to fit the rate");
    return 0;
  }
  // Longer than any file can be: the length check refuses it.
  return *samples > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(*samples);
}

// Pass one: the energy of the reference's loudest whole frame, or -1
// after the message.
double loudest_frame(AudioFile& reference, std::span<double> frame) {
  double loudest = 0.0;
  for (std::uint64_t index = 0;; ++index) {
    const std::size_t got = reference.read(frame.data(), frame.size());
    if (!reference.error().empty()) {
      cli::failure(reference.error());
      return -1.0;
    }
    if (got < frame.size()) {
      return loudest;
    }
    const double energy = frame_energy(frame);
    if (!std::isfinite(energy)) {
      report_not_finite(reference, index * frame.size(), frame);
      return -1.0;
    }
    loudest = std::max(loudest, energy);
  }
}

// Reads the rest of `audio` for its length; false after the message.
bool count_rest(AudioFile& audio, std::span<double> scratch, std::uint64_t& samples) {
  for (;;) {
    const std::size_t got = audio.read(scratch.data(), scratch.size());
    samples += got;
    if (!audio.error().empty()) {
      cli::failure(audio.error());
      return false;
    }
    if (got < scratch.size()) {
      return true;
    }
  }
}

// Pass two, frame by frame along the pattern, which starts again from its
// first word while the audio goes on, as quarnel wraps it: 0, or
// EXIT_FAILED after the message.
int compare_along_pattern(FrameComparison& comparison, int pattern_fd,
                          std::string_view pattern_path) {
  PatternSource source;
  source.fd = pattern_fd;
  source.path = pattern_path;
  // quarnel stops on a pattern without a word.
  source.need_frames = true;
  const std::string name = cli::input_name(pattern_path);
  bool audio_left = true;
  bool wrapped = false;  // and not yet told
  std::uint64_t pattern_frames = 0;
  const auto on_block = [&](const unsigned char* erased, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!comparison.next(erased[i] != 0)) {
        audio_left = false;
        return false;
      }
      if (wrapped) {
        cli::warning(name + ": the pattern ends after " + std::to_string(pattern_frames) +
                     " frames, shorter than the audio; it starts again, as quarnel wraps it");
        wrapped = false;
      }
    }
    if (source.limit == ALL_FRAMES) {
      pattern_frames += count;
    }
    return true;
  };
  for (bool first = true;; first = false) {
    if (const int status = read_pattern(source, on_block); status != 0) {
      return status;
    }
    if (comparison.failed()) {
      return cli::EXIT_FAILED;
    }
    if (!audio_left) {
      return 0;
    }
    if (::lseek(pattern_fd, 0, SEEK_SET) != 0) {
      return cli::failure(name + ": the pattern ends after " + std::to_string(pattern_frames) +
                          " frames and cannot start again (it is not a file)");
    }
    if (first) {
      // Told of once, when the audio goes on past it; read to its known
      // end from now on, so that what its end holds is not told again.
      wrapped = true;
      source.limit = pattern_frames;
    }
  }
}

}  // namespace

int run_measurement(const MeasureSettings& settings, const MeasureFiles& files) {
  io::FileDescriptor pattern = cli::open_input(files.pattern);
  if (!pattern.is_open()) {
    return cli::EXIT_FAILED;
  }
  AudioFile reference = AudioFile::open(files.reference);
  if (!reference.is_open()) {
    return cli::EXIT_FAILED;
  }
  AudioFile degraded = AudioFile::open(files.degraded);
  if (!degraded.is_open()) {
    return cli::EXIT_FAILED;
  }
  if (const int failed = check_formats(reference, degraded); failed != 0) {
    return failed;
  }
  Measurement m;
  m.sample_rate = reference.sample_rate();
  m.frame_ms = format_fraction(settings.frame_ms.numerator, settings.frame_ms.denominator);
  m.recovery_frames = settings.recovery_frames;
  m.samples_per_frame = frame_length_at(m.sample_rate, settings.frame_ms, m.frame_ms);
  if (m.samples_per_frame == 0) {
    return cli::EXIT_FAILED;
  }
  const std::size_t length = m.samples_per_frame;
  // The reference is a file, its length known: a frame longer than it
  // is refused before its buffers are made.
  if (reference.length() && *reference.length() < length) {
    return no_whole_frame(reference, *reference.length(), length);
  }
  if (reference.length() && degraded.length()) {
    if (const int failed =
            check_lengths(reference, degraded, *reference.length(), *degraded.length(), length);
        failed != 0) {
      return failed;
    }
  }
  if (settings.summary_csv) {
    const int input_fds[] = {pattern.get(), reference.fd(), degraded.fd()};
    const std::string_view input_paths[] = {files.pattern, files.reference, files.degraded};
    if (const int failed = check_summary_path(*settings.summary_csv, input_fds, input_paths);
        failed != 0) {
      return failed;
    }
  }
  cli::Output rows_output;
  if (settings.frames_out) {
    const int input_fds[] = {pattern.get(), reference.fd(), degraded.fd()};
    const std::string_view input_paths[] = {files.pattern, files.reference, files.degraded};
    rows_output = cli::Output::open(*settings.frames_out, input_fds, input_paths);
    if (!rows_output.is_open()) {
      return cli::EXIT_FAILED;
    }
  }

  std::vector<double> scratch(length);
  const double loudest = loudest_frame(reference, scratch);
  if (loudest < 0.0 || !reference.rewind()) {
    return cli::EXIT_FAILED;
  }
  std::optional<FrameRows> rows;
  if (settings.frames_out) {
    rows.emplace(rows_output.fd());
  }
  FrameComparison comparison(reference, degraded, m, loudest * ACTIVITY_RATIO,
                             rows ? &*rows : nullptr);
  if (const int failed = compare_along_pattern(comparison, pattern.get(), files.pattern);
      failed != 0) {
    return failed;
  }
  // The lengths, now that both are known whole (a pipe's only here).
  std::uint64_t ref_samples = comparison.reference_samples();
  std::uint64_t deg_samples = comparison.degraded_samples();
  if (!count_rest(reference, scratch, ref_samples) || !count_rest(degraded, scratch, deg_samples)) {
    return cli::EXIT_FAILED;
  }
  if (const int failed = check_lengths(reference, degraded, ref_samples, deg_samples, length);
      failed != 0) {
    return failed;
  }
  if (m.frames == 0) {
    return no_whole_frame(reference, ref_samples, length);
  }
  if (rows) {
    if (const int failed = rows_output.finish(rows->finish()); failed != 0) {
      return failed;
    }
  }
  if (const std::optional<std::string> disagreement = pattern_disagreement(
          m, comparison.same_samples(),
          {cli::input_name(files.pattern), reference.name(), degraded.name()})) {
    cli::warning(*disagreement);
  }
  if (settings.json) {
    print_measurement_json(stdout, m);
  } else {
    print_measurement_text(stdout, m);
  }
  if (settings.summary_csv) {
    if (const int failed = append_summary(*settings.summary_csv,
                                          {files.pattern, files.reference, files.degraded}, m);
        failed != 0) {
      return failed;
    }
  }
  return cli::finish_stdout();
}

}  // namespace quarnel::measure

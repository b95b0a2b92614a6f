#include "pattern/commands/generate_settings.h"

#include <optional>
#include <string_view>
#include <utility>

#include "cli/files.h"
#include "cli/messages.h"
#include "numbers/fraction.h"
#include "pattern/fit/loss_fit.h"
#include "pattern/measured_pattern.h"
#include "pattern/models/gilbert_elliott_model.h"
#include "pattern/models/gilbert_model.h"
#include "pattern/models/markov4_model.h"
#include "pattern/read_pattern.h"

namespace quarnel {

namespace {

// Reads --like's pattern and fits the model to it: the one asked for, or
// the best fit. Returns false after reporting a pattern that cannot be
// read.
bool fit_like(GenerateSettings& settings, std::string& mistake) {
  const std::string_view path = *settings.like;
  const std::optional<ModelKind> kind = settings.model_kind;
  MeasuredPattern measured;
  // The pattern stays open, so that OUTPUT cannot be it.
  const auto keep_open = [&](io::FileDescriptor& input) {
    settings.like_input = std::move(input);
    return 0;
  };
  if (read_pattern_file(
          {.path = path},
          [&](const unsigned char* erased, std::size_t count) {
            measured.add(erased, count);
            return true;
          },
          keep_open) != 0) {
    return false;
  }
  measured.finish();
  if (!settings.frames && !settings.duration) {
    settings.length = measured.stats.frames();
  }
  const LossFits fits = fit_loss_models(measured.stats, measured.runs, kind);
  if (!fits.read) {
    cli::failure(cli::input_name(path) +
                 ": the runs of the pattern could not be kept in a temporary file");
    return false;
  }
  if (!fits.best) {
    mistake = "--like " + std::string(path) + ": " +
              (fits.not_fitted.empty() ? std::string("no fit") : fits.not_fitted.front());
    return true;
  }
  ModelSettings& model = settings.model;
  const ModelSettings& fitted = fits.fits[*fits.best].settings;
  model.kind = kind.value_or(fitted.kind);
  model.rate = fitted.rate;
  model.mean_burst = fitted.mean_burst;
  model.gilbert_elliott = fitted.gilbert_elliott;
  model.markov4 = fitted.markov4;
  return true;
}

// T seconds of frames of `frame_ms`, rounded half up; none past 2^64.
std::optional<std::uint64_t> frames_of_duration(Fraction seconds, Fraction frame_ms) {
  // seconds * 1000 / frame_ms = s_n * 1000 * m_d / (s_d * m_n)
  const Uint128 top = Uint128{seconds.numerator} * 1000 * frame_ms.denominator;
  const Uint128 bottom = Uint128{seconds.denominator} * frame_ms.numerator;
  // Adding half the divisor before dividing rounds half up: 0.05 s of 20 ms frames is 2.5 frames
  // and gives 3. The 128-bit type holds products that would not fit in 64 bits.
  const Uint128 frames = (2 * top + bottom) / (2 * bottom);
  if (frames > UINT64_MAX) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(frames);
}

}  // namespace

SettingsCheck read_settings(GenerateSettings& settings) {
  SettingsCheck check;
  std::string& mistake = check.mistake;
  const ModelKind kind = settings.model_kind.value_or(ModelKind::random);
  const bool like = settings.like.has_value();
  if (mistake = foreign_model_option(settings, kind, like); !mistake.empty()) {
    return check;
  }
  if (settings.frames && settings.duration) {
    mistake = "--frames and --duration both give the length; give one";
    return check;
  }
  if (settings.frame_ms.given && !settings.duration) {
    mistake = "--frame-ms goes with --duration";
    return check;
  }
  if (!settings.frames && !settings.duration && !like) {
    mistake = "--frames or --duration is required";
    return check;
  }
  if (!settings.rate && takes_rate(kind) && !like) {
    mistake = "--rate is required";
    return check;
  }
  settings.length = settings.frames.value_or(0);
  if (settings.duration) {
    if (const std::optional<std::uint64_t> frames =
            frames_of_duration(*settings.duration, settings.frame_ms.value)) {
      settings.length = *frames;
    } else {
      mistake = "--duration makes more frames than a pattern can hold";
      return check;
    }
  }
  ModelSettings& model = settings.model;
  model.kind = kind;
  model.frames_per_packet = static_cast<std::size_t>(settings.frames_per_packet);
  if (like) {
    model.seed = settings.seed;
    if (!fit_like(settings, mistake)) {
      check.failed = true;
    }
  } else {
    mistake = read_model_parameters(settings, model);
  }
  if (!mistake.empty() || check.failed) {
    return check;
  }
  if (settings.lead_in > settings.length) {
    mistake = "--lead-in is longer than --frames";
    return check;
  }
  if (settings.lead_out > settings.length - settings.lead_in) {
    mistake = "--lead-in and --lead-out together are longer than --frames";
    return check;
  }
  // Packets count from frame 0: a lead-in or lead-out that ends inside a
  // packet keeps that whole packet received. The end of the pattern may
  // cut the last packet short.
  const std::uint64_t per_packet = settings.frames_per_packet;
  const std::uint64_t model_end = settings.length - settings.lead_out;
  settings.model_from = (settings.lead_in + per_packet - 1) / per_packet * per_packet;
  settings.model_to = settings.lead_out == 0 ? model_end : model_end / per_packet * per_packet;
  if (settings.model_to < settings.model_from) {
    settings.model_to = settings.model_from = std::min(settings.model_from, model_end);
  }
  const std::uint64_t model_frames = settings.model_to - settings.model_from;
  model.units = model_frames / per_packet + (model_frames % per_packet != 0 ? 1 : 0);
  return check;
}

}  // namespace quarnel

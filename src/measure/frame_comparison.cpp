#include "measure/frame_comparison.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "cli/messages.h"
#include "measure/frame_figures.h"

namespace quarnel::measure {

namespace {

// An erased frame is muted when its degraded energy is more than 30 dB
// below its reference's.
constexpr double MUTED_RATIO = 1e-3;

}  // namespace

// `first` is the position of the frame's first sample, counted from 0: with 320 and a bad value at
// index 5, the message names sample 325.
void report_not_finite(const AudioFile& audio, std::uint64_t first, std::span<const double> frame) {
  std::uint64_t sample = first;
  for (const double value : frame) {
    if (!std::isfinite(value)) {
      break;
    }
    ++sample;
  }
  cli::failure(audio.name() + ": sample " + std::to_string(sample) + " is not a finite number");
}

FrameComparison::FrameComparison(AudioFile& reference, AudioFile& degraded,
                                 Measurement& measurement, double activity_floor, FrameRows* rows)
    : reference_(reference),
      degraded_(degraded),
      m_(measurement),
      activity_floor_(activity_floor),
      rows_(rows),
      classifier_(measurement.recovery_frames),
      spectrum_(measurement.samples_per_frame),
      ref_(measurement.samples_per_frame),
      deg_(measurement.samples_per_frame),
      ref_power_(spectrum_.bins()),
      deg_power_(spectrum_.bins()) {}

bool FrameComparison::read_frame(AudioFile& audio, std::vector<double>& frame,
                                 std::uint64_t& samples) {
  const std::size_t got = audio.read(frame.data(), frame.size());
  // Counted before the checks, so the total includes the samples of a last, incomplete frame.
  samples += got;
  if (!audio.error().empty()) {
    cli::failure(audio.error());
    failed_ = true;
    return false;
  }
  return got == frame.size();
}

bool FrameComparison::next(bool erased) {
  if (!read_frame(reference_, ref_, ref_samples_) || !read_frame(degraded_, deg_, deg_samples_)) {
    return false;
  }
  const double ref_energy = frame_energy(ref_);
  const double deg_energy = frame_energy(deg_);
  if (!std::isfinite(deg_energy)) {
    report_not_finite(degraded_, m_.frames * deg_.size(), deg_);
    failed_ = true;
    return false;
  }
  if (same_samples_ && !std::equal(ref_.begin(), ref_.end(), deg_.begin())) {
    same_samples_ = false;
  }
  const FrameClass frame_class = classifier_.next(erased);
  spectrum_.compute(ref_, ref_power_);
  spectrum_.compute(deg_, deg_power_);
  const double distance = log_spectral_distance(ref_power_, deg_power_);
  const std::optional<double> snr =
      erased ? std::nullopt : std::optional<double>(segmental_snr(ref_, deg_));
  const bool active = ref_energy > 0.0 && ref_energy >= activity_floor_;
  ClassFigures& figures = m_.of(frame_class);
  if (active) {
    figures.add_active(distance, snr, erased && deg_energy < ref_energy * MUTED_RATIO);
  } else {
    figures.add_inactive();
  }
  if (rows_ != nullptr) {
    rows_->add(m_.frames, frame_class, active, distance, snr);
  }
  ++m_.frames;
  return true;
}

}  // namespace quarnel::measure

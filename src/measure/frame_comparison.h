// The second pass of a measurement: the next frame of the reference beside
// the next frame of the degraded decode, for each frame of the pattern,
// its figures gathered in its class and written as a row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "measure/audio_file.h"
#include "measure/frame_class.h"
#include "measure/frame_rows.h"
#include "measure/measure_report.h"
#include "measure/power_spectrum.h"

namespace quarnel::measure {

// "FILE: sample N is not a finite number", for the first such sample of
// `frame`, which starts at sample `first`.
void report_not_finite(const AudioFile& audio, std::uint64_t first, std::span<const double> frame);

class FrameComparison {
 public:
  // A frame is active when its reference energy reaches `activity_floor`.
  FrameComparison(AudioFile& reference, AudioFile& degraded, Measurement& measurement,
                  double activity_floor, FrameRows* rows);

  // Compares the next frame, which the pattern erases or receives: true,
  // or false once either file has no whole frame left or a read failed
  // (failed() tells, after the message).
  bool next(bool erased);

  [[nodiscard]] bool failed() const noexcept { return failed_; }
  // Every frame compared so far is the same samples in both files.
  [[nodiscard]] bool same_samples() const noexcept { return same_samples_; }
  // The samples read from each file so far.
  [[nodiscard]] std::uint64_t reference_samples() const noexcept { return ref_samples_; }
  [[nodiscard]] std::uint64_t degraded_samples() const noexcept { return deg_samples_; }

 private:
  bool read_frame(AudioFile& audio, std::vector<double>& frame, std::uint64_t& samples);

  AudioFile& reference_;
  AudioFile& degraded_;
  Measurement& m_;
  double activity_floor_;
  FrameRows* rows_;
  FrameClassifier classifier_;
  PowerSpectrum spectrum_;
  std::vector<double> ref_;
  std::vector<double> deg_;
  std::vector<double> ref_power_;
  std::vector<double> deg_power_;
  std::uint64_t ref_samples_ = 0;
  std::uint64_t deg_samples_ = 0;
  bool failed_ = false;
  bool same_samples_ = true;
};

}  // namespace quarnel::measure

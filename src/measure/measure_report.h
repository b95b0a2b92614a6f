// The report of a measurement: a table by class on standard output, or
// one JSON object.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "measure/class_figures.h"
#include "measure/frame_class.h"
#include "measure/mean_interval.h"

namespace quarnel::measure {

struct Measurement {
  std::uint64_t frames = 0;
  std::uint64_t samples_per_frame = 0;
  int sample_rate = 0;
  std::string frame_ms;  // as given, in lowest terms ("20", "2.5")
  std::uint64_t recovery_frames = 0;
  std::array<ClassFigures, FRAME_CLASSES> classes;

  [[nodiscard]] ClassFigures& of(FrameClass frame_class) noexcept {
    return classes[static_cast<std::size_t>(frame_class)];
  }
  [[nodiscard]] const ClassFigures& of(FrameClass frame_class) const noexcept {
    return classes[static_cast<std::size_t>(frame_class)];
  }
};

// The distances of every active frame of the call, and of the received
// ones (recovery and clean), merged from their classes.
[[nodiscard]] MeanInterval call_distances(const Measurement& measurement);
[[nodiscard]] MeanInterval received_distances(const Measurement& measurement);

// The percentile the reports give beside the median.
inline constexpr double HIGH_PERCENTILE = 95.0;

// dB figures to the thousandth, the distribution's step.
[[nodiscard]] std::string format_db(double value);

void print_measurement_text(std::FILE* out, const Measurement& measurement);
void print_measurement_json(std::FILE* out, const Measurement& measurement);

}  // namespace quarnel::measure

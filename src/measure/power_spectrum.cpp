/*
 * One plan and one pair of buffers serve all frames, and compute() overwrites them, so calls on
 * one object must not overlap.
 */
#include "measure/power_spectrum.h"

#include <cmath>
#include <numbers>

namespace quarnel::measure {

// The plan is bound to both buffers, so they must be declared, and thus initialized, before it.
PowerSpectrum::PowerSpectrum(std::size_t frame_length)
    : frame_length_(frame_length),
      window_(frame_length),
      input_(fftw_alloc_real(frame_length)),
      output_(fftw_alloc_complex(frame_length / 2 + 1)),
      // FFTW_ESTIMATE: a plan at once; measuring plans would cost more
      // than the transforms of a whole call.
      plan_(fftw_plan_dft_r2c_1d(static_cast<int>(frame_length), input_, output_,
                                 FFTW_ESTIMATE | FFTW_DESTROY_INPUT)) {
  const double length = static_cast<double>(frame_length);
  for (std::size_t n = 0; n < frame_length; ++n) {
    // Dividing by L makes the window periodic: L = 4 gives 0, 0.5, 1, 0.5.
    window_[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / length);
  }
}

PowerSpectrum::~PowerSpectrum() {
  fftw_destroy_plan(plan_);
  fftw_free(output_);
  fftw_free(input_);
}

void PowerSpectrum::compute(std::span<const double> frame, std::span<double> power) noexcept {
  for (std::size_t n = 0; n < frame_length_; ++n) {
    // Refilled each time, as the plan may destroy its input.
    input_[n] = frame[n] * window_[n];
  }
  fftw_execute(plan_);
  for (std::size_t k = 0; k < bins(); ++k) {
    // Not scaled by the length.
    power[k] = output_[k][0] * output_[k][0] + output_[k][1] * output_[k][1];
  }
}

}  // namespace quarnel::measure

// The power spectrum of a frame under a periodic Hann window,
// w[n] = 0.5 - 0.5 cos(2 pi n / L): P[k] = |X[k]|^2 for k = 0 .. floor(L/2),
// X the DFT of length L of the windowed frame, computed by FFTW from a plan
// made once for the frame length.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include <fftw3.h>

namespace quarnel::measure {

class PowerSpectrum {
 public:
  explicit PowerSpectrum(std::size_t frame_length);
  ~PowerSpectrum();
  PowerSpectrum(const PowerSpectrum&) = delete;
  PowerSpectrum& operator=(const PowerSpectrum&) = delete;

  [[nodiscard]] std::size_t bins() const noexcept { return frame_length_ / 2 + 1; }

  // The spectrum of `frame` (frame_length samples) into `power` (bins()).
  void compute(std::span<const double> frame, std::span<double> power) noexcept;

 private:
  std::size_t frame_length_;
  std::vector<double> window_;
  double* input_;
  fftw_complex* output_;
  fftw_plan plan_;
};

}  // namespace quarnel::measure

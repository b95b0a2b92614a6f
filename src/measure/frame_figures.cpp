/*
 * Plain sums over the samples or bins of one frame, with no state kept between calls. The loops
 * run to the reference's length, so the degraded span must be at least as long.
 */
#include "measure/frame_figures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quarnel::measure {

double frame_energy(std::span<const double> samples) noexcept {
  double sum = 0.0;
  for (const double sample : samples) {
    sum += sample * sample;
  }
  return sum;
}

double log_spectral_distance(std::span<const double> ref_power,
                             std::span<const double> deg_power) noexcept {
  double sum = 0.0;
  for (std::size_t k = 0; k < ref_power.size(); ++k) {
    // Silence in the reference against power 1 in the degraded bin gives about -100 dB, large but
    // finite; squaring drops the sign.
    const double difference =
        10.0 * std::log10((ref_power[k] + POWER_FLOOR) / (deg_power[k] + POWER_FLOOR));
    sum += difference * difference;
  }
  return std::sqrt(sum / static_cast<double>(ref_power.size()));
}

double segmental_snr(std::span<const double> ref, std::span<const double> deg) noexcept {
  double signal = 0.0;
  double noise = 0.0;
  for (std::size_t n = 0; n < ref.size(); ++n) {
    const double error = ref[n] - deg[n];
    signal += ref[n] * ref[n];
    noise += error * error;
  }
  // Tested before the signal, since silence decoded as silence has both sums 0.
  if (noise == 0.0) {
    return SNR_CEILING_DB;
  }
  if (signal == 0.0) {
    return SNR_FLOOR_DB;
  }
  return std::clamp(10.0 * std::log10(signal / noise), SNR_FLOOR_DB, SNR_CEILING_DB);
}

}  // namespace quarnel::measure

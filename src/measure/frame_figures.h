// The figures of one frame: its energy, the log-spectral distance between
// the power spectra of a reference frame and a degraded one, and the
// segmental signal-to-noise ratio of the degraded frame.
#pragma once

#include <span>

namespace quarnel::measure {

// The segmental SNR is clamped to this range, so that a frame decoded
// exactly (no noise at all) and a frame lost to silence count as the
// bounds instead of as infinities.
inline constexpr double SNR_FLOOR_DB = -10.0;
inline constexpr double SNR_CEILING_DB = 35.0;

// Added to every power before the ratio is taken: the spectra of digital
// silence compare as equal instead of dividing by zero.
inline constexpr double POWER_FLOOR = 1e-10;

// The sum of the squares of the samples.
[[nodiscard]] double frame_energy(std::span<const double> samples) noexcept;

// sqrt(mean over k of (10 log10((ref[k] + 1e-10) / (deg[k] + 1e-10)))^2),
// in dB, over spectra of the same length.
[[nodiscard]] double log_spectral_distance(std::span<const double> ref_power,
                                           std::span<const double> deg_power) noexcept;

// 10 log10(sum ref^2 / sum (ref - deg)^2), clamped to [SNR_FLOOR_DB,
// SNR_CEILING_DB]; a degraded frame equal to its reference is at the
// ceiling, silence against silence too.
[[nodiscard]] double segmental_snr(std::span<const double> ref,
                                   std::span<const double> deg) noexcept;

}  // namespace quarnel::measure

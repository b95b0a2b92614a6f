// Whether a measurement bears out the pattern it was given. A decoder's
// concealment is never as good as the frame it stands for, so the erased
// frames of a true pair are further from the reference than its clean
// frames. Given the decode of another pattern's output, or the clean
// decode twice, the figures say otherwise; measure warns (and still
// reports) when
//   - DEGRADED holds the same samples as REFERENCE though the pattern
//     erases frames, or
//   - with at least 20 active erased frames and two active clean ones, the
//     erased frames' mean LSD is not above the clean frames' by 3 standard
//     errors of the difference, sqrt(s_e^2 / n_e + s_c^2 / n_c). A true
//     pair's concealed frames lie far beyond that; the decode of another
//     pattern's output, whose erased frames are no further than its clean
//     ones, clears it only by the chance of a normal draw beyond 3 sigma,
//     0.13 % (with that many frames the mean is near enough to normal).
#pragma once

#include <optional>
#include <string>

#include "measure/measure_report.h"

namespace quarnel::measure {

inline constexpr std::uint64_t MIN_ERASED_FOR_CHECK = 20;
inline constexpr double STANDARD_ERRORS_APART = 3.0;

struct AgreementNames {
  std::string pattern;
  std::string reference;
  std::string degraded;
};

// The warning, or none when the figures bear the pattern out.
// `same_samples`: every compared sample of DEGRADED equals REFERENCE's.
[[nodiscard]] std::optional<std::string> pattern_disagreement(const Measurement& measurement,
                                                              bool same_samples,
                                                              const AgreementNames& names);

}  // namespace quarnel::measure

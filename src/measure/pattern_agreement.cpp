#include "measure/pattern_agreement.h"

#include <cmath>

namespace quarnel::measure {

std::optional<std::string> pattern_disagreement(const Measurement& m, bool same_samples,
                                                const AgreementNames& names) {
  const std::string lead =
      names.degraded + " may not be the decode of a bitstream erased with " + names.pattern;
  const ClassFigures& erased = m.of(FrameClass::erased);
  if (erased.frames() == 0) {
    return std::nullopt;
  }
  if (same_samples) {
    return lead + ": it holds the same samples as " + names.reference + ", though the pattern " +
           "erases " + std::to_string(erased.frames()) + " of its " + std::to_string(m.frames) +
           " frames";
  }
  const MeanInterval& lost = erased.distances();
  const MeanInterval& clean = m.of(FrameClass::clean).distances();
  if (lost.count() < MIN_ERASED_FOR_CHECK || clean.count() < 2) {
    return std::nullopt;
  }
  const double lost_error = *lost.standard_error();
  const double clean_error = *clean.standard_error();
  const double error = std::sqrt(lost_error * lost_error + clean_error * clean_error);
  const double difference = *lost.mean() - *clean.mean();
  if (difference > STANDARD_ERRORS_APART * error) {
    return std::nullopt;
  }
  return lead + ": its erased frames' LSD (" + format_db(*lost.mean()) + " dB over " +
         std::to_string(lost.count()) + " active frames) is not above its clean frames' (" +
         format_db(*clean.mean()) + " dB over " + std::to_string(clean.count()) +
         ") by 3 standard errors (3 x " + format_db(error) + " dB)";
}

}  // namespace quarnel::measure

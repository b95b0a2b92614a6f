// quarnel-pattern measure's run: the degraded decode against the clean one,
// frame by frame, each frame classed by what the pattern did to it.
//
// The reference is read twice: once for its loudest frame, which sets the
// activity threshold, then beside the degraded file. Memory does not grow
// with the files' length.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "numbers/fraction.h"

namespace quarnel::measure {

struct MeasureSettings {
  Fraction frame_ms;
  std::uint64_t recovery_frames = 5;
  bool json = false;
  std::optional<std::string_view> frames_out;   // --frames-out's path
  std::optional<std::string_view> summary_csv;  // --summary-csv's path
};

struct MeasureFiles {
  std::string_view pattern;
  std::string_view reference;
  std::string_view degraded;
};

// The exit status: 0, or EXIT_FAILED after the message.
int run_measurement(const MeasureSettings& settings, const MeasureFiles& files);

}  // namespace quarnel::measure

// Where the parts of the plot go, in pixels. Panels stack under the title
// and the legend; in each, the header's two lines, then the strip of
// erased frames, the measured distances (in the first panel, when given)
// and the rate share the time area on the left; the burst and the gap
// histograms sit side by side on the right, at one height in every panel
// so that their one log scale reads the same in each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pattern/plot/plot_columns.h"

namespace quarnel {

inline constexpr double PLOT_LEFT = 64;
inline constexpr double PLOT_RIGHT = 12;
inline constexpr double HISTOGRAM_GAP = 62;  // room for the counts and their title
inline constexpr double BETWEEN_HISTOGRAMS = 14;
inline constexpr double BURST_SHARE = 0.2;  // of the width
inline constexpr double GAP_SHARE = 0.17;
inline constexpr double HEADER_LINE = 15;  // a line of a panel's header
inline constexpr double STRIP_HEIGHT = 24;
inline constexpr double MEASURE_HEIGHT = 56;
inline constexpr double MEASURE_MARKS = 5;  // the erased frames' row under it
inline constexpr double DELAY_HEIGHT = 64;
inline constexpr double DELAY_MARKS = 5;  // the late packets' row under it
inline constexpr double RATE_HEIGHT = 72;
inline constexpr double SPACING = 8;  // between the parts of a panel
inline constexpr double HISTOGRAM_HEIGHT = STRIP_HEIGHT + SPACING + RATE_HEIGHT;
inline constexpr double HISTOGRAM_LABELS = 34;  // the lengths and the axis title
inline constexpr double AXIS_HEIGHT = 52;
inline constexpr double LOWEST_COUNT = 0.1;  // the histograms' log scale starts here

struct Layout {
  double width = 0;
  double time_x = PLOT_LEFT;
  double time_width = 0;
  double burst_x = 0;
  double burst_width = 0;
  double gap_x = 0;
  double gap_width = 0;
  std::uint64_t frames = 1;  // the time axis: the longest input
  double rate_top = 1;       // the rate plots' scale, 0 to 1
  double count_top = 10;     // the histograms' scale
  unsigned gap_bins = 4;     // log bins of the gap histograms
  double lsd_top = 1;        // the measure panel's scale, in dB

  [[nodiscard]] double x_of_frame(double frame) const {
    return time_x + frame * time_width / static_cast<double>(frames);
  }
  [[nodiscard]] TimeScale time_scale() const { return {frames, time_width}; }
};

// The tops of one panel's parts.
struct PanelPlace {
  double top = 0;
  double strip = 0;
  double measure = 0;  // when it has the measure panel
  double delay = 0;    // when it has a delay trace's panel
  double rate = 0;
  double bottom = 0;  // of the time area's last part
  double end = 0;     // where the next panel may begin
};

[[nodiscard]] inline PanelPlace place_panel(double top, std::size_t header_lines, bool with_measure,
                                            bool with_delay = false) {
  PanelPlace place;
  place.top = top;
  place.strip = top + static_cast<double>(header_lines) * HEADER_LINE + 6;
  place.measure = place.strip + STRIP_HEIGHT + SPACING;
  place.delay =
      with_measure ? place.measure + MEASURE_HEIGHT + MEASURE_MARKS + SPACING + 4 : place.measure;
  place.rate = with_delay ? place.delay + DELAY_HEIGHT + DELAY_MARKS + SPACING + 4 : place.delay;
  place.bottom = place.rate + RATE_HEIGHT;
  const double histogram_end = place.strip + HISTOGRAM_HEIGHT + HISTOGRAM_LABELS;
  place.end = (place.bottom + 16 > histogram_end ? place.bottom + 16 : histogram_end) + 6;
  return place;
}

// 1, 2 or 5 times a power of ten, at least `value`.
[[nodiscard]] double nice_ceiling(double value);

}  // namespace quarnel

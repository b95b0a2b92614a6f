// The picture of quarnel-pattern plot, as SVG 1.1 text: a title, a legend,
// and one panel per pattern, stacked over one time axis, each with
//   - its name and figures, and its VoIP metrics (RFC 3611);
//   - a strip with a mark for every erased frame, or, when there are more
//     frames than pixels, every pixel column shaded by the share of its
//     frames that are erased;
//   - under the first pattern's strip, when a measure file is given, the
//     log-spectral distance of its frames, erased frames marked;
//   - under pattern i's strip (and the distances), when delay traces are
//     given, the i-th trace's network and playout delays, late packets
//     marked (plot_delay_panel.h);
//   - the erasure rate over a sliding window, with the pattern's overall
//     rate as a dashed line;
//   - the burst-length and gap-length histograms (plot_histograms.h).
// The element count grows with the width, never with the frames. Greys
// only, so the picture prints as it shows; no script, font or link from
// outside. The same inputs give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pattern/plot/delay_series.h"
#include "pattern/plot/measure_series.h"
#include "pattern/plot/plot_series.h"

namespace quarnel {

struct PlotSettings {
  double frame_ms = 20.0;
  std::uint64_t window = 50;
  std::uint64_t max_burst = 10;
  std::uint64_t frames_per_packet = 1;
  std::string title;  // none when empty
  unsigned width = 1000;
};

inline constexpr unsigned PLOT_MIN_WIDTH = 480;
inline constexpr unsigned PLOT_MAX_WIDTH = 10000;
inline constexpr std::uint64_t PLOT_MAX_BURST = 100;

// How many timeline bins a series needs for a picture `width` wide: two a
// pixel column, so that a bin never spans more than one column.
[[nodiscard]] std::size_t plot_bin_capacity(unsigned width) noexcept;

// `reference` and `measure` may be null; `delays` has at most a trace a
// pattern.
[[nodiscard]] std::string draw_plot(const std::vector<PlotSeries>& series,
                                    const PlotSeries* reference, const MeasureSeries* measure,
                                    const PlotSettings& settings,
                                    const std::vector<DelaySeries>& delays = {});

}  // namespace quarnel

#include "pattern/plot/plot_svg.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "pattern/plot/plot_columns.h"
#include "pattern/plot/plot_delay_panel.h"
#include "pattern/plot/plot_frame.h"
#include "pattern/plot/plot_histograms.h"
#include "pattern/plot/plot_layout.h"
#include "pattern/plot/plot_panel.h"
#include "pattern/plot/svg_text.h"
#include "pattern/plot/svg_writer.h"

namespace quarnel {

// The smallest 1, 2, 5 or 10 times a power of ten that reaches `value`: 37 has the power 10, the
// steps 10 and 20 fall short, and 50 is returned.
double nice_ceiling(double value) {
  // Zero and below have no logarithm; 1 still gives an axis some height.
  if (value <= 0.0) {
    return 1.0;
  }
  const double power = std::pow(10.0, std::floor(std::log10(value)));
  for (const double step : {1.0, 2.0, 5.0, 10.0}) {
    // The tolerance keeps a value that rounding left a hair above a step on that step, instead of
    // sending it to the next.
    if (step * power >= value * (1.0 - 1e-12)) {
      return step * power;
    }
  }
  return 10.0 * power;
}

namespace {

// The geometry, and the time axis: the longest input's frames.
Layout layout_of(const std::vector<PlotSeries>& series, const MeasureSeries* measure,
                 const std::vector<DelaySeries>& delays, const PlotSettings& settings) {
  Layout layout;
  layout.width = settings.width;
  layout.burst_width = std::round(layout.width * BURST_SHARE);
  layout.gap_width = std::round(layout.width * GAP_SHARE);
  layout.time_width = layout.width - PLOT_LEFT - PLOT_RIGHT - HISTOGRAM_GAP - layout.burst_width -
                      BETWEEN_HISTOGRAMS - layout.gap_width;
  layout.burst_x = PLOT_LEFT + layout.time_width + HISTOGRAM_GAP;
  layout.gap_x = layout.burst_x + layout.burst_width + BETWEEN_HISTOGRAMS;
  for (const PlotSeries& s : series) {
    layout.frames = std::max(layout.frames, s.frames());
  }
  if (measure != nullptr) {
    layout.frames = std::max(layout.frames, measure->frames());
    layout.lsd_top = nice_ceiling(std::max(measure->highest_lsd(), 1.0));
  }
  for (const DelaySeries& d : delays) {
    layout.frames = std::max(layout.frames, d.frames());
  }
  return layout;
}

// One delay scale for every trace: from 0 (or below, for delays below the
// smallest) to a round figure above the highest.
DelayScale delay_scale(const std::vector<DelaySeries>& delays) {
  double lowest = 0;
  double highest = 1;
  for (const DelaySeries& d : delays) {
    lowest = std::fmin(lowest, d.lowest());
    highest = std::fmax(highest, d.highest());
  }
  DelayScale scale;
  scale.bottom = lowest < 0 ? -nice_ceiling(-lowest) : 0;
  scale.top = nice_ceiling(highest);
  return scale;
}

// The reference's counts over a pattern's: its units scaled to the
// pattern's number.
double reference_scale(const PlotSeries& series, const PlotSeries* reference) {
  if (reference == nullptr || reference->units().frames() == 0) {
    return 1.0;
  }
  // With 10,000 units against the reference's 40,000 this is 0.25, which multiplies each reference
  // count.
  return static_cast<double>(series.units().frames()) /
         static_cast<double>(reference->units().frames());
}

// The scales every panel shares: the rate plots', and the histograms'
// counts and gap bins.
void set_scales(Layout& layout, const std::vector<PlotSeries>& series, const PlotSeries* reference,
                const std::vector<std::vector<ErasureColumn>>& columns) {
  // The count starts at 1 so that its logarithm below is never negative.
  double highest_rate = 0;
  double highest_count = 1;
  std::uint64_t longest_gap = reference != nullptr ? reference->units().longest_gap() : 0;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const PlotSeries& s = series[i];
    for (const ErasureColumn& c : columns[i]) {
      highest_rate = std::max(highest_rate, c.rate.value_or(0.0));
    }
    const BurstStats& units = s.units();
    highest_count = std::max(highest_count, static_cast<double>(units.bursts()));
    highest_count = std::max(highest_count, independent_bursts(units, 1));
    highest_count = std::max(highest_count, independent_gaps(units, 0));
    // The reference's bursts count as scaled to this pattern, so the top can differ from what its
    // raw count would give.
    if (reference != nullptr) {
      highest_count = std::max(highest_count, static_cast<double>(reference->units().bursts()) *
                                                  reference_scale(s, reference));
    }
    longest_gap = std::max(longest_gap, units.longest_gap());
  }
  // Between 1 % and 100 %: a highest rate of 0.034 becomes 3.4, then 5, then a top of 0.05.
  layout.rate_top = std::min(1.0, nice_ceiling(std::max(highest_rate, 0.01) * 100.0) / 100.0);
  // The next power of ten, at least 10: 1,200 gives 10,000. The small subtraction keeps an exact
  // power from being rounded up to the one above.
  layout.count_top = std::max(10.0, std::pow(10.0, std::ceil(std::log10(highest_count) - 1e-9)));
  // One bin for each binary digit of the longest gap, at least 4: a gap of 100 needs 7.
  layout.gap_bins = std::max(4U, static_cast<unsigned>(std::bit_width(longest_gap)));
}

}  // namespace

// Twice a width is also even, as PlotSeries requires of its capacity.
std::size_t plot_bin_capacity(unsigned width) noexcept { return 2 * std::size_t{width}; }

std::string draw_plot(const std::vector<PlotSeries>& series, const PlotSeries* reference,
                      const MeasureSeries* measure, const PlotSettings& settings,
                      const std::vector<DelaySeries>& delays) {
  Layout layout = layout_of(series, measure, delays, settings);
  const DelayScale scale = delay_scale(delays);
  std::vector<std::vector<ErasureColumn>> columns;
  columns.reserve(series.size());
  for (const PlotSeries& s : series) {
    columns.push_back(erasure_columns(s, layout.time_scale()));
  }
  set_scales(layout, series, reference, columns);

  SvgWriter body;
  double y = settings.title.empty() ? 4 : draw_title(body, settings.title, layout);
  LegendContent legend;
  legend.window = settings.window;
  legend.frames_per_packet = settings.frames_per_packet;
  legend.reference = reference != nullptr ? &reference->name() : nullptr;
  legend.measure = measure != nullptr;
  y = draw_legend(body, legend, y, layout) + 8;

  std::vector<PanelPlace> places;
  std::vector<std::vector<HeaderLine>> headers;
  for (std::size_t i = 0; i < series.size(); ++i) {
    headers.push_back(header_lines(series[i], layout, settings.frame_ms));
    places.push_back(
        place_panel(y, headers.back().size(), i == 0 && measure != nullptr, i < delays.size()));
    y = places.back().end;
  }
  const double time_bottom = places.empty() ? y : places.back().bottom;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const PanelPlace& place = places[i];
    draw_time_grid(body, layout, place.measure, place.bottom, settings.frame_ms);
    body.add("<g id=\"panel-%zu\">\n", i + 1);
    draw_header(body, headers[i], place, layout);
    draw_strip(body, columns[i], series[i], i + 1, place, layout);
    if (i == 0 && measure != nullptr) {
      draw_measure(body, measure_columns(*measure, layout.time_scale()), place, layout);
    }
    if (i < delays.size()) {
      draw_delay(body, delays[i], i + 1, place, layout, scale);
    }
    draw_rate(body, columns[i], series[i], i + 1, place, layout);
    HistogramInputs histograms;
    histograms.units = &series[i].units();
    histograms.reference = reference != nullptr ? &reference->units() : nullptr;
    histograms.reference_scale = reference_scale(series[i], reference);
    histograms.max_burst = settings.max_burst;
    histograms.frames_per_packet = settings.frames_per_packet;
    draw_histograms(body, histograms, i + 1, place, layout);
    body.add("</g>\n");
  }
  const double axis_y = time_bottom + 6;
  draw_time_axis(body, layout, axis_y, settings.frame_ms);
  const double last_end = places.empty() ? y : places.back().end;
  const double height = std::ceil(std::max(axis_y + AXIS_HEIGHT, last_end));

  SvgWriter svg;
  svg.add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  svg.add(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%u\" height=\"%.0f\" "
      "viewBox=\"0 0 %u %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
      settings.width, height, settings.width, height);
  svg.add("<title>");
  svg.add_text(svg_escape(settings.title.empty() ? "frame-erasure patterns" : settings.title));
  svg.add("</title>\n<rect width=\"%u\" height=\"%.0f\" fill=\"#fff\"/>\n", settings.width, height);
  svg.add_text(body.take());
  svg.add("</svg>\n");
  return svg.take();
}

}  // namespace quarnel

// What frames the panels: the title, the legend, and the time axis with
// its grid.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pattern/plot/plot_layout.h"
#include "pattern/plot/svg_writer.h"

namespace quarnel {

// The title wrapped to the picture's width, from the top; returns where it
// ends.
double draw_title(SvgWriter& svg, const std::string& title, const Layout& layout);

struct LegendContent {
  std::uint64_t window = 50;
  std::uint64_t frames_per_packet = 1;
  const std::string* reference = nullptr;  // its name, when there is one
  bool measure = false;
};

// The legend from `top`, in as many lines as it needs; returns where it
// ends.
double draw_legend(SvgWriter& svg, const LegendContent& content, double top, const Layout& layout);

// Grid lines at the time ticks, through the rate and measure plots from
// `top` to `bottom`.
void draw_time_grid(SvgWriter& svg, const Layout& layout, double top, double bottom,
                    double frame_ms);

// Seconds and frames from `y` down.
void draw_time_axis(SvgWriter& svg, const Layout& layout, double y, double frame_ms);

}  // namespace quarnel

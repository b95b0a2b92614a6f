#include "pattern/plot/plot_delay_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pattern/plot/svg_text.h"

namespace quarnel {

void draw_delay(SvgWriter& svg, const DelaySeries& series, std::size_t index,
                const PanelPlace& place, const Layout& layout, const DelayScale& scale) {
  const double y0 = place.delay;
  const double y1 = y0 + DELAY_HEIGHT;
  const double span = scale.top - scale.bottom;
  const auto y_of = [&](double ms) {
    return y1 - std::clamp((ms - scale.bottom) / span, 0.0, 1.0) * DELAY_HEIGHT;
  };
  svg.add(
      "<rect id=\"delay-%zu\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
      "stroke=\"#999\"/>\n",
      index, layout.time_x, y0, layout.time_width, DELAY_HEIGHT);
  svg.add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-size=\"10\">%g ms</text>\n",
          layout.time_x - 6, y0 + 7, scale.top);
  svg.add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-size=\"10\">delay</text>\n",
          layout.time_x - 6, (y0 + y1) / 2 + 4);
  svg.add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-size=\"10\">%g</text>\n",
          layout.time_x - 6, y1 + 3, scale.bottom);
  svg.add("<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" fill=\"#555\">", layout.time_x + 4,
          y0 + 11);
  svg.add_text(svg_escape(series.name()));
  svg.add(": network delay (grey), playout delay (line), %llu late (marks)</text>\n",
          static_cast<unsigned long long>(series.late()));
  const auto& bins = series.timeline().bins();
  const double per_bin = static_cast<double>(series.timeline().frames_per_bin());
  const auto frames = static_cast<double>(series.frames());
  // The network delays: each bin's range, at least a dot high.
  for (std::size_t bin = 0; bin < bins.size(); ++bin) {
    const DelayBin& b = bins[bin];
    const double first = static_cast<double>(bin) * per_bin;
    if (first >= frames || std::isnan(b.lowest_network)) {
      continue;
    }
    const double x0 = layout.x_of_frame(first);
    const double x1 = layout.x_of_frame(std::min(first + per_bin, frames));
    const double top = y_of(b.highest_network);
    svg.add("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#aaa\"/>\n", x0,
            top - 0.6, std::max(x1 - x0, 1.2), std::max(y_of(b.lowest_network) - top, 0.0) + 1.2);
  }
  // The playout delay, a step a bin (its highest), broken where no packet
  // was.
  bool open = false;
  double last_y = 0;
  for (std::size_t bin = 0; bin < bins.size(); ++bin) {
    const DelayBin& b = bins[bin];
    const double first = static_cast<double>(bin) * per_bin;
    if (first >= frames || std::isnan(b.highest_playout)) {
      if (open) {
        svg.add("\" fill=\"none\" stroke=\"#000\" stroke-width=\"1.2\"/>\n");
        open = false;
      }
      continue;
    }
    const double x0 = layout.x_of_frame(first);
    const double x1 = layout.x_of_frame(std::min(first + per_bin, frames));
    const double y = y_of(b.highest_playout);
    if (!open) {
      svg.add("<path d=\"M%.1f %.1f", x0, y);
      open = true;
    } else if (y != last_y) {
      svg.add("V%.1f", y);
    }
    last_y = y;
    if (bin + 1 == bins.size() || std::isnan(bins[bin + 1].highest_playout) ||
        y_of(bins[bin + 1].highest_playout) != y ||
        static_cast<double>(bin + 1) * per_bin >= frames) {
      svg.add("H%.1f", x1);
    }
  }
  if (open) {
    svg.add("\" fill=\"none\" stroke=\"#000\" stroke-width=\"1.2\"/>\n");
  }
  // The late packets, marked under the panel, a mark a run of bins.
  const auto late_at = [&](std::size_t bin) {
    return bin < bins.size() && static_cast<double>(bin) * per_bin < frames && bins[bin].late > 0;
  };
  for (std::size_t bin = 0; bin < bins.size(); ++bin) {
    if (!late_at(bin)) {
      continue;
    }
    std::size_t end = bin + 1;
    while (late_at(end)) {
      ++end;
    }
    const double x0 = layout.x_of_frame(static_cast<double>(bin) * per_bin);
    const double x1 = layout.x_of_frame(std::min(static_cast<double>(end) * per_bin, frames));
    svg.add("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#000\"/>\n", x0,
            y1 + 2, std::max(x1 - x0, 0.8), DELAY_MARKS);
    bin = end;
  }
}

}  // namespace quarnel

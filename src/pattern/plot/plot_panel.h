// The time area of one panel: its header, the strip of erased frames, the
// measured distances and the rate, each over the shared time axis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pattern/plot/plot_columns.h"
#include "pattern/plot/plot_layout.h"
#include "pattern/plot/plot_series.h"
#include "pattern/plot/svg_writer.h"

namespace quarnel {

// The darkness (0 white to 255 black) of a strip column whose frames are
// `share` erased: none white; any at least mid grey, so that one lost frame
// among thousands shows at arm's length; darker with the share.
[[nodiscard]] int erased_darkness(double share);

// The lines of a panel's header: the name in bold and the figures, then
// the VoIP metrics (RFC 3611); the name on a line of its own, and the
// figures wrapped, where they do not fit the picture's width together.
struct HeaderLine {
  std::string bold;  // the name, cut at its start when it is wider than a line
  std::string text;
  bool small = false;
};
[[nodiscard]] std::vector<HeaderLine> header_lines(const PlotSeries& series, const Layout& layout,
                                                   double frame_ms);

void draw_header(SvgWriter& svg, const std::vector<HeaderLine>& lines, const PanelPlace& place,
                 const Layout& layout);

void draw_strip(SvgWriter& svg, const std::vector<ErasureColumn>& columns, const PlotSeries& series,
                std::size_t index, const PanelPlace& place, const Layout& layout);

void draw_measure(SvgWriter& svg, const std::vector<MeasureColumn>& columns,
                  const PanelPlace& place, const Layout& layout);

void draw_rate(SvgWriter& svg, const std::vector<ErasureColumn>& columns, const PlotSeries& series,
               std::size_t index, const PanelPlace& place, const Layout& layout);

}  // namespace quarnel

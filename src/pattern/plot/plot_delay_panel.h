// The delay panel of a pattern's time area, from a delay trace of rtp: the
// network delay of the packets as grey marks (their range in each pixel
// column), the playout delay the buffer had in force as a black step line,
// and the late packets marked under it.
#pragma once

#include <cstddef>

#include "pattern/plot/delay_series.h"
#include "pattern/plot/plot_layout.h"
#include "pattern/plot/svg_writer.h"

namespace quarnel {

// The delay scale every delay panel shares, in ms.
struct DelayScale {
  double bottom = 0;
  double top = 1;
};

void draw_delay(SvgWriter& svg, const DelaySeries& series, std::size_t index,
                const PanelPlace& place, const Layout& layout, const DelayScale& scale);

}  // namespace quarnel

// The histograms of one panel, on the log scale every panel shares: burst
// lengths up to --max-burst and longer, and gap lengths on log bins (1,
// 2-3, 4-7, ...). Beside each of the pattern's bars stands what
// independent loss at its rate would give (of frames, or of packets), and
// over them the reference pattern's counts as an outline, scaled to the
// pattern's length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pattern/burst_stats.h"
#include "pattern/plot/plot_layout.h"
#include "pattern/plot/svg_writer.h"

namespace quarnel {

struct HistogramInputs {
  const BurstStats* units = nullptr;      // the pattern's frames or packets
  const BurstStats* reference = nullptr;  // none: no outline
  double reference_scale = 1;             // the pattern's units over the reference's
  std::uint64_t max_burst = 10;
  std::uint64_t frames_per_packet = 1;  // 1: counted in frames
};

// The expected counts of independent loss at the rate of `units`.
[[nodiscard]] double independent_bursts(const BurstStats& units, std::uint64_t length);
[[nodiscard]] double independent_gaps(const BurstStats& units, unsigned bin);

void draw_histograms(SvgWriter& svg, const HistogramInputs& inputs, std::size_t index,
                     const PanelPlace& place, const Layout& layout);

}  // namespace quarnel

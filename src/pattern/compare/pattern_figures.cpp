#include "pattern/compare/pattern_figures.h"

#include "numbers/figures.h"

namespace quarnel {

const std::array<FigureInfo, FIGURE_COUNT> FIGURES = {{
    {"erasure rate %", "erasure_rate_percent"},
    {"bursts", "bursts"},
    {"mean burst length", "mean_burst_length"},
    {"mean gap", "mean_gap"},
    {"P(erased | previous erased)", "p_erased_after_erased"},
    {"P(erased | previous received)", "p_erased_after_received"},
    {"BurstR", "burst_r"},
    {"RFC 3611 bursts", "voip_bursts"},
    {"RFC 3611 isolated losses", "voip_isolated_losses"},
    {"burst density %", "burst_density_percent"},
    {"gap density %", "gap_density_percent"},
    {"mean burst duration ms", "mean_burst_ms"},
    {"mean gap duration ms", "mean_gap_ms"},
}};

PatternFigures figures_of(const BurstStats& stats, const FrameRuns& runs, double frame_ms) {
  PatternFigures f;
  f.frames = stats.frames();
  const GapBurstPartition& partition = stats.partition();
  f.values = {
      stats.frames() == 0 ? std::nullopt : std::optional<double>(stats.erasure_rate_percent()),
      static_cast<double>(stats.bursts()),
      stats.mean_burst_length(),
      stats.mean_gap(),
      stats.p_erased_after_erased(),
      stats.p_erased_after_received(),
      stats.burst_r(),
      static_cast<double>(partition.bursts()),
      static_cast<double>(partition.isolated_losses()),
      partition.burst_density_percent(),
      partition.gap_density_percent(),
      scaled(partition.mean_burst_frames(), frame_ms),
      scaled(partition.mean_gap_frames(), frame_ms),
  };
  stats.for_each_burst_length(
      [&](std::uint64_t length, std::uint64_t count) { f.bursts[length] = count; });
  // A received run is a gap when bursts stand on both sides: not the
  // first run, nor the last.
  std::uint64_t index = 0;
  const std::uint64_t last = runs.runs() == 0 ? 0 : runs.runs() - 1;
  runs.for_each([&](bool erased, std::uint64_t length) {
    if (!erased && index != 0 && index != last) {
      ++f.gaps[length];
    }
    ++index;
  });
  return f;
}

}  // namespace quarnel

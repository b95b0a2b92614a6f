// A timeline resampled to the picture's pixel columns: one column for each
// frame while the frames are fewer than the columns, else one for each
// pixel of the time axis, holding the bins under it. A bin across a
// column's border counts in both, by the share of its frames on each side.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pattern/plot/measure_series.h"
#include "pattern/plot/plot_series.h"

namespace quarnel {

// The time axis: `frames` frames over `width` pixels.
struct TimeScale {
  std::uint64_t frames = 1;
  double width = 1;
};

// A column's frames: [first_frame, end_frame).
struct ColumnSpan {
  double first_frame = 0;
  double end_frame = 0;
};

struct ErasureColumn : ColumnSpan {
  double erased_share = 0;     // 0 to 1
  std::optional<double> rate;  // none before the window is full
};

struct MeasureColumn : ColumnSpan {
  std::array<double, 3> highest_lsd = {};  // by FrameClass; MeasureBin::NONE: none
  bool erased = false;
};

[[nodiscard]] std::vector<ErasureColumn> erasure_columns(const PlotSeries& series,
                                                         const TimeScale& scale);
[[nodiscard]] std::vector<MeasureColumn> measure_columns(const MeasureSeries& series,
                                                         const TimeScale& scale);

}  // namespace quarnel

/*
 * Resamples a timeline of bins into pixel columns, for erasures and for measures. for_each_piece
 * walks columns and bins side by side and reports their overlaps, which the two public functions
 * gather. Erasure counts are shared out in proportion to the overlap, while the highest distances
 * and the erased mark of a measure go undivided to each column visited. Pieces arrive column by
 * column, so a changed first_frame is enough to start a new one.
 */
#include "pattern/plot/plot_columns.h"

#include <algorithm>

namespace quarnel {

namespace {

// Calls visit(column, bin, part, overlap) for every bin under every column
// of a timeline of `frames` frames in bins of `per_bin`, in order: `part`
// is the share of the bin's frames in the column, `overlap` their number.
template <typename Visit>
void for_each_piece(std::uint64_t frames, std::uint64_t per_bin, std::size_t bins,
                    const TimeScale& scale, Visit visit) {
  // A column covers at least one frame: 50 frames on a width of 100 make 50 columns, not 100.
  const double per_column =
      std::max(1.0, static_cast<double>(scale.frames) / std::max(scale.width, 1.0));
  const double end = static_cast<double>(frames);
  const double bin_frames = static_cast<double>(per_bin);
  std::size_t bin = 0;
  for (std::uint64_t column = 0;; ++column) {
    // Multiplied out rather than added up, so rounding errors do not build up along the plot.
    const double first = static_cast<double>(column) * per_column;
    if (first >= end) {
      break;
    }
    const ColumnSpan span{first, std::min(first + per_column, end)};
    while (bin < bins) {
      const double bin_first = static_cast<double>(bin) * bin_frames;
      const double bin_last = std::min(bin_first + bin_frames, end);
      const double overlap = std::min(bin_last, span.end_frame) - std::max(bin_first, first);
      if (overlap > 1e-9 && bin_last > bin_first) {  // not a rounding sliver
        visit(span, bin, overlap / (bin_last - bin_first), overlap);
      }
      // A bin that reaches past the column stays current for the next one. With 4 frames a bin and
      // 6 a column, bin 1 (frames 4 to 7) gives half its frames to column 0 and half to column 1.
      if (bin_last > span.end_frame || bin_last >= end) {
        break;
      }
      ++bin;
    }
  }
}

}  // namespace

std::vector<ErasureColumn> erasure_columns(const PlotSeries& series, const TimeScale& scale) {
  std::vector<ErasureColumn> columns;
  const auto& bins = series.timeline().bins();
  const std::uint64_t per_bin = series.timeline().frames_per_bin();
  const double per_window = 1.0 / static_cast<double>(series.window());
  // The frames of a bin that have a full window: from frame window - 1.
  const auto rated_in = [&](std::size_t bin) {
    // With a window of 10 and 4 frames a bin, bin 2 starts at frame 8 but counts only 9, 10 and
    // 11. For bin 1 `first` lies past `end`, where the unsigned difference would wrap, hence the
    // comparison.
    const std::uint64_t first = std::max<std::uint64_t>(bin * per_bin, series.window() - 1);
    const std::uint64_t end = std::min<std::uint64_t>((bin + 1) * per_bin, series.frames());
    return first < end ? static_cast<double>(end - first) : 0.0;
  };
  // The column being gathered: its frames, erased frames and rates.
  double weight = 0;
  double lost = 0;
  double rate_sum = 0;
  double rated = 0;
  const auto close = [&] {
    if (!columns.empty()) {
      ErasureColumn& c = columns.back();
      c.erased_share = weight > 0 ? lost / weight : 0.0;
      // Without a rated frame the rate stays empty, which keeps it apart from a rate of 0.
      c.rate = rated > 0 ? std::optional<double>(rate_sum / rated) : std::nullopt;
    }
    weight = lost = rate_sum = rated = 0;
  };
  for_each_piece(series.frames(), series.timeline().frames_per_bin(), bins.size(), scale,
                 [&](const ColumnSpan& span, std::size_t bin, double part, double overlap) {
                   if (columns.empty() || columns.back().first_frame != span.first_frame) {
                     close();
                     ErasureColumn column;
                     static_cast<ColumnSpan&>(column) = span;
                     columns.push_back(column);
                   }
                   weight += overlap;
                   lost += part * static_cast<double>(bins[bin].erased);
                   // Dividing by the window turns in_window into a sum of rates, and close() makes
                   // it a mean: 6 over 3 rated frames with a window of 10 gives 0.2.
                   rate_sum += part * static_cast<double>(bins[bin].in_window) * per_window;
                   rated += part * rated_in(bin);
                 });
  // A column is otherwise closed only when the next one begins, so the last needs this call.
  close();
  return columns;
}

std::vector<MeasureColumn> measure_columns(const MeasureSeries& series, const TimeScale& scale) {
  std::vector<MeasureColumn> columns;
  const auto& bins = series.timeline().bins();
  for_each_piece(series.frames(), series.timeline().frames_per_bin(), bins.size(), scale,
                 [&](const ColumnSpan& span, std::size_t bin, double /*part*/, double /*overlap*/) {
                   if (columns.empty() || columns.back().first_frame != span.first_frame) {
                     MeasureColumn column;
                     static_cast<ColumnSpan&>(column) = span;
                     // NONE is below every distance the CSV reader accepts, so it survives the
                     // maximum only where no bin has a figure.
                     column.highest_lsd = {MeasureBin::NONE, MeasureBin::NONE, MeasureBin::NONE};
                     columns.push_back(column);
                   }
                   MeasureColumn& c = columns.back();
                   for (std::size_t i = 0; i < c.highest_lsd.size(); ++i) {
                     c.highest_lsd[i] = std::max(c.highest_lsd[i], bins[bin].highest_lsd[i]);
                   }
                   c.erased = c.erased || bins[bin].erased > 0;
                 });
  return columns;
}

}  // namespace quarnel

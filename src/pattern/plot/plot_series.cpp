#include "pattern/plot/plot_series.h"

#include <utility>

namespace quarnel {

PlotSeries::PlotSeries(std::string name, std::size_t capacity, std::uint64_t window)
    : name_(std::move(name)),
      erased_(capacity, 0),
      rate_(capacity, 0.0),
      rated_(capacity, 0),
      window_(static_cast<std::size_t>(window), 0) {}

void PlotSeries::merge_bins() {
  const std::size_t half = erased_.size() / 2;
  for (std::size_t i = 0; i < half; ++i) {
    erased_[i] = erased_[2 * i] + erased_[2 * i + 1];
    rate_[i] = rate_[2 * i] + rate_[2 * i + 1];
    rated_[i] = rated_[2 * i] + rated_[2 * i + 1];
  }
  for (std::size_t i = half; i < erased_.size(); ++i) {
    erased_[i] = 0;
    rate_[i] = 0.0;
    rated_[i] = 0;
  }
  ++shift_;
}

void PlotSeries::add(const unsigned char* erased, std::size_t count) {
  std::uint64_t frame = stats_.frames();  // the index of erased[0]
  stats_.add(erased, count);
  const std::size_t window = window_.size();
  const double per_window = 1.0 / static_cast<double>(window);
  for (std::size_t i = 0; i < count; ++i) {
    if ((frame >> shift_) == erased_.size()) {
      merge_bins();
    }
    const unsigned char in = erased[i];
    window_erased_ += in;
    window_erased_ -= window_[window_at_];
    window_[window_at_] = in;
    window_at_ = window_at_ + 1 == window ? 0 : window_at_ + 1;
    window_frames_ += window_frames_ < window ? 1 : 0;
    const auto bin = static_cast<std::size_t>(frame >> shift_);
    erased_[bin] += in;
    if (window_frames_ == window) {
      rate_[bin] += static_cast<double>(window_erased_) * per_window;
      ++rated_[bin];
    }
    ++frame;
  }
}

}  // namespace quarnel

#include "pattern/plot/plot_series.h"

#include <algorithm>
#include <utility>

namespace quarnel {

PlotSeries::PlotSeries(std::string name, std::size_t capacity, std::uint64_t window,
                       std::uint64_t frames_per_packet)
    : name_(std::move(name)),
      timeline_(capacity),
      window_(static_cast<std::size_t>(window), 0),
      frames_per_packet_(frames_per_packet) {}

void PlotSeries::add(const unsigned char* erased, std::size_t count) {
  std::uint64_t frame = stats_.frames();  // the index of erased[0]
  stats_.add(erased, count);
  if (frames_per_packet_ > 1) {
    add_packets(erased, count);
  }
  const std::size_t window = window_.size();
  const double per_window = 1.0 / static_cast<double>(window);
  // A bin's frames at a time, counted in locals: the bin is written once
  // for them, and merging is checked once.
  for (std::size_t i = 0; i < count;) {
    ErasureBin& bin = timeline_.at(frame);
    const std::uint64_t per_bin = timeline_.frames_per_bin();
    const std::uint64_t left_in_bin = per_bin - (frame & (per_bin - 1));
    const std::size_t start = i;
    const std::size_t end =
        i + static_cast<std::size_t>(std::min<std::uint64_t>(left_in_bin, count - i));
    std::uint64_t erased_here = 0;
    std::uint64_t window_sum = 0;  // the window's erased frames, summed over the rated frames
    std::uint64_t rated = 0;
    for (; i < end; ++i) {
      const unsigned char in = erased[i];
      window_erased_ += in;
      window_erased_ -= window_[window_at_];
      window_[window_at_] = in;
      window_at_ = window_at_ + 1 == window ? 0 : window_at_ + 1;
      window_frames_ += window_frames_ < window ? 1 : 0;
      erased_here += in;
      const bool full = window_frames_ == window;
      window_sum += full ? window_erased_ : 0;
      rated += full ? 1 : 0;
    }
    bin.erased += erased_here;
    bin.rate += static_cast<double>(window_sum) * per_window;
    bin.rated += rated;
    frame += end - start;
  }
}

void PlotSeries::add_packets(const unsigned char* erased, std::size_t count) {
  constexpr std::size_t BLOCK = 4096;
  unsigned char packets[BLOCK];
  std::size_t held = 0;
  for (std::size_t i = 0; i < count; ++i) {
    packet_erased_ |= erased[i];
    if (++packet_frames_ == frames_per_packet_) {
      packets[held++] = packet_erased_;
      packet_frames_ = 0;
      packet_erased_ = 0;
      if (held == BLOCK) {
        packets_.add(packets, held);
        held = 0;
      }
    }
  }
  packets_.add(packets, held);
}

void PlotSeries::finish() {
  if (packet_frames_ > 0) {  // a last packet cut short is a packet still
    packets_.add(&packet_erased_, 1);
    packet_frames_ = 0;
  }
  stats_.finish();
  packets_.finish();
}

}  // namespace quarnel

#include "pattern/plot/plot_series.h"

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
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char in = erased[i];
    window_erased_ += in;
    window_erased_ -= window_[window_at_];
    window_[window_at_] = in;
    window_at_ = window_at_ + 1 == window ? 0 : window_at_ + 1;
    window_frames_ += window_frames_ < window ? 1 : 0;
    ErasureBin& bin = timeline_.at(frame);
    bin.erased += in;
    if (window_frames_ == window) {
      bin.rate += static_cast<double>(window_erased_) * per_window;
      ++bin.rated;
    }
    ++frame;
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

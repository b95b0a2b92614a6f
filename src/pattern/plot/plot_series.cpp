#include "pattern/plot/plot_series.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quarnel {

PlotSeries::PlotSeries(std::string name, std::size_t capacity, std::uint64_t window,
                       std::uint64_t frames_per_packet)
    : name_(std::move(name)),
      timeline_(capacity),
      window_(static_cast<std::size_t>(window), 0),
      frames_per_packet_(frames_per_packet) {}

void PlotSeries::add(const unsigned char* erased, std::size_t count) {
  const std::uint64_t first = stats_.frames();  // the index of erased[0]
  stats_.add(erased, count);
  if (frames_per_packet_ > 1) {
    add_packets(erased, count);
  }
  // The window's count goes up by the frame that enters it and down by the
  // one that leaves, `window` frames before: from the ring for the block's
  // first `window` frames, from the block itself after them. The frames
  // go in runs that stay in one bin, read the ring without wrapping and do
  // not straddle the frame that fills the window, so that the loop over a
  // run is two loads and three adds a frame.
  const std::size_t window = window_.size();
  const double per_window = 1.0 / static_cast<double>(window);
  for (std::size_t i = 0; i < count;) {
    const std::uint64_t frame = first + i;
    ErasureBin& bin = timeline_.at(frame);
    const std::uint64_t per_bin = timeline_.frames_per_bin();
    std::size_t run = static_cast<std::size_t>(
        std::min<std::uint64_t>(count - i, per_bin - (frame & (per_bin - 1))));
    const unsigned char* leaving = nullptr;
    if (i < window) {
      const std::size_t at = (window_at_ + i) % window;
      run = std::min({run, window - i, window - at});
      leaving = window_.data() + at;
    } else {
      leaving = erased + i - window;
    }
    const bool rated = frame + 1 >= window;
    if (!rated) {
      run = std::min<std::size_t>(run, static_cast<std::size_t>(window - 1 - frame));
    }
    const unsigned char* entering = erased + i;
    std::int64_t in_window = window_erased_;
    std::int64_t summed = 0;
    std::uint64_t lost = 0;
    for (std::size_t k = 0; k < run; ++k) {
      in_window += static_cast<int>(entering[k]) - static_cast<int>(leaving[k]);
      summed += in_window;
      lost += entering[k];
    }
    window_erased_ = in_window;
    bin.erased += lost;
    if (rated) {
      bin.rate += static_cast<double>(summed) * per_window;
      bin.rated += run;
    }
    i += run;
  }
  // The ring keeps the last `window` frames, the oldest at window_at_.
  if (count >= window) {
    std::memcpy(window_.data(), erased + count - window, window);
    window_at_ = 0;
  } else {
    const std::size_t first_part = std::min(count, window - window_at_);
    std::memcpy(window_.data() + window_at_, erased, first_part);
    std::memcpy(window_.data(), erased + first_part, count - first_part);
    window_at_ = (window_at_ + count) % window;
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

#include "pattern/plot/plot_series.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <utility>
#include "pattern/eight_frames.h"

namespace quarnel {

PlotSeries::PlotSeries(std::string name, std::size_t capacity, std::uint64_t window,
                       std::uint64_t frames_per_packet, RateMethod method)
    : name_(std::move(name)),
      timeline_(capacity),
      window_(window),
      method_(method),
      frames_per_packet_(frames_per_packet) {
  if (method_ == RateMethod::frames) {
    ring_.assign(static_cast<std::size_t>(window_), 0);
  }
}

namespace {

// The sum of c(t) over t in [from, to) for the trapezoid of a run of
// `length` frames from `start` in a window of `window` frames: the erased
// frames of the run in the window of frame t (the frames t - window + 1 to
// t), which rises by one a frame from 1 to the shorter of the two, stays,
// and falls to 1 at frame start + length + window - 2.
std::uint64_t trapezoid_sum(std::uint64_t start, std::uint64_t length, std::uint64_t window,
                            std::uint64_t from, std::uint64_t to) {
  const std::uint64_t low = std::min(length, window);
  const std::uint64_t high = std::max(length, window);
  const std::uint64_t rise_end = start + low - 1;  // c = low from here
  const std::uint64_t fall_start = start + high;   // c = low - 1 here
  const std::uint64_t end = start + length + window - 1;
  from = std::max(from, start);
  to = std::min(to, end);
  if (from >= to) {
    return 0;
  }
  // The sum of a piece that rises, stays or falls by one a frame, over
  // [a, b) within [from, to).
  const auto piece = [&](std::uint64_t a, std::uint64_t b, auto value) -> std::uint64_t {
    a = std::max(a, from);
    b = std::min(b, to);
    return a < b ? (value(a) + value(b - 1)) * (b - a) / 2 : 0;
  };
  return piece(start, rise_end, [&](std::uint64_t t) { return t - start + 1; }) +
         piece(rise_end, fall_start, [&](std::uint64_t) { return low; }) +
         piece(fall_start, end, [&](std::uint64_t t) { return end - t; });
}

}  // namespace

bool PlotSeries::whole_in_one_bin(const BurstStats::Run& run, std::uint64_t to) const noexcept {
  return run.start + 1 >= window_ && to == run.end + window_ - 1 &&
         (run.start ^ (to - 1)) < timeline_.frames_per_bin();
}

void PlotSeries::count_in_windows(const BurstStats::Run& run, std::uint64_t to) {
  const std::uint64_t length = run.end - run.start;
  if (whole_in_one_bin(run, to)) {
    timeline_.at(run.start).in_window += length * window_;
    return;
  }
  const std::uint64_t per_bin = timeline_.frames_per_bin();
  for (std::uint64_t from = std::max(run.start, window_ - 1); from < to;) {  // full windows
    const std::uint64_t bin_end = std::min(to, (from | (per_bin - 1)) + 1);
    timeline_.at(from).in_window += trapezoid_sum(run.start, length, window_, from, bin_end);
    from = bin_end;
  }
}

void PlotSeries::count_erased(const BurstStats::Run& run) {
  const std::uint64_t per_bin = timeline_.frames_per_bin();
  for (std::uint64_t frame = run.start; frame < run.end;) {
    const std::uint64_t bin_end = std::min(run.end, (frame | (per_bin - 1)) + 1);
    timeline_.at(frame).erased += bin_end - frame;
    frame = bin_end;
  }
}

void PlotSeries::add(const unsigned char* erased, std::size_t count) {
  if (method_ == RateMethod::cheaper) {
    const std::size_t sampled = std::min(count, SAMPLE_FRAMES - sample_.size());
    sample_.insert(sample_.end(), erased, erased + sampled);
    if (sample_.size() < SAMPLE_FRAMES) {
      return;
    }
    choose_method();
    erased += sampled;
    count -= sampled;
  }
  take(erased, count);
}

bool PlotSeries::runs_cost_more(std::uint64_t bursts, std::uint64_t frames) const noexcept {
  // Instructions measured (callgrind) on 10^6 frames of random and Gilbert
  // losses from 1 % to 50 %, windows of 1 to 5,000 frames: frame by frame
  // costs about 11.35 a frame; by runs, each burst costs about 48, 154
  // more when its windows reach into the next bin, and 144 for each bin
  // they span. The bins are reckoned for a pattern of a million frames at
  // least: a longer one has wider bins, where runs cost less.
  const std::uint64_t at_least = std::max<std::uint64_t>(frames, 1'000'000);
  std::uint64_t per_bin = 1;
  while ((at_least - 1) / per_bin >= timeline_.bins().size()) {
    per_bin *= 2;
  }
  const double spread = static_cast<double>(window_) / static_cast<double>(per_bin);
  const double per_burst = 48 + 154 * std::min(1.0, spread) + 144 * spread;
  return static_cast<double>(bursts) * per_burst > 11.35 * static_cast<double>(frames);
}

void PlotSeries::choose_method() {
  // A burst starts at each erased frame after a received one.
  std::uint64_t bursts = sample_.empty() ? 0 : sample_[0];
  for (std::size_t i = 1; i < sample_.size(); ++i) {
    bursts += sample_[i] & (sample_[i - 1] ^ 1U);
  }
  method_ = runs_cost_more(bursts, sample_.size()) ? RateMethod::frames : RateMethod::runs;
  if (method_ == RateMethod::frames) {
    ring_.assign(static_cast<std::size_t>(window_), 0);
  }
  std::vector<unsigned char> sample;
  sample.swap(sample_);  // its memory goes once it is counted
  take(sample.data(), sample.size());
}

void PlotSeries::take(const unsigned char* erased, std::size_t count) {
  if (ring_.empty()) {
    stats_.keep_runs(&runs_);  // here, not once: a series may have moved
  }
  stats_.add(erased, count);
  if (frames_per_packet_ > 1) {
    add_packets(erased, count);
  }
  if (count == 0) {
    return;
  }
  timeline_.at(stats_.frames() - 1);  // the bins cover every frame seen
  if (ring_.empty()) {
    count_runs(false);
  } else {
    add_frames(erased, count, stats_.frames() - count);
  }
}

void PlotSeries::add_frames(const unsigned char* erased, std::size_t count, std::uint64_t first) {
  // The window's count goes up by the frame that enters it and down by the
  // one that leaves, `window` frames before: from the ring for the block's
  // first `window` frames, from the block itself after them. The frames
  // go in stretches that stay in one bin, read the ring without wrapping
  // and do not straddle the frame that fills the window.
  const std::size_t window = ring_.size();
  for (std::size_t i = 0; i < count;) {
    const std::uint64_t frame = first + i;
    ErasureBin& bin = timeline_.at(frame);
    const std::uint64_t per_bin = timeline_.frames_per_bin();
    std::size_t stretch = static_cast<std::size_t>(
        std::min<std::uint64_t>(count - i, per_bin - (frame & (per_bin - 1))));
    const unsigned char* leaving = nullptr;
    if (i < window) {
      const std::size_t at = (ring_at_ + i) % window;
      stretch = std::min({stretch, window - i, window - at});
      leaving = ring_.data() + at;
    } else {
      leaving = erased + i - window;
    }
    const bool full = frame + 1 >= window;
    if (!full) {
      stretch = std::min<std::size_t>(stretch, static_cast<std::size_t>(window - 1 - frame));
    }
    const unsigned char* entering = erased + i;
    std::int64_t in_window = ring_erased_;
    std::int64_t summed = 0;
    std::uint64_t lost = 0;
    for (std::size_t k = 0; k < stretch; ++k) {
      in_window += static_cast<int>(entering[k]) - static_cast<int>(leaving[k]);
      summed += in_window;
      lost += entering[k];
    }
    ring_erased_ = in_window;
    bin.erased += lost;
    bin.in_window += full ? static_cast<std::uint64_t>(summed) : 0;
    i += stretch;
  }
  // The ring keeps the last `window` frames, the oldest at ring_at_.
  if (count >= window) {
    std::memcpy(ring_.data(), erased + count - window, window);
    ring_at_ = 0;
  } else {
    const std::size_t first_part = std::min(count, window - ring_at_);
    std::memcpy(ring_.data() + ring_at_, erased, first_part);
    std::memcpy(ring_.data(), erased + first_part, count - first_part);
    ring_at_ = (ring_at_ + count) % window;
  }
}

// Each burst the statistics found is counted in the bins as it ends, and
// in the windows it lies in once they have all been seen, whole, so that
// each is visited once; at the end of the series, in the windows seen.
// The bins cover every frame seen, and frames are asked for no further.
void PlotSeries::count_runs(bool finished) {
  const std::uint64_t seen = stats_.frames();
  // After the last window a run is in, or the last frame.
  const auto reach = [&](const BurstStats::Run& run) {
    return std::min(run.end + window_ - 1, seen);
  };
  const auto due = [&](const BurstStats::Run& run) {
    return finished || run.end + window_ - 1 <= seen;
  };
  std::size_t kept = 0;
  for (const BurstStats::Run& run : waiting_) {
    if (due(run)) {
      count_in_windows(run, reach(run));
    } else {
      waiting_[kept++] = run;
    }
  }
  waiting_.resize(kept);
  for (const BurstStats::Run& run : runs_) {
    if (whole_in_one_bin(run, reach(run))) {  // the common case, in one step
      ErasureBin& bin = timeline_.at(run.start);
      bin.erased += run.end - run.start;
      bin.in_window += (run.end - run.start) * window_;
      continue;
    }
    count_erased(run);
    if (due(run)) {
      count_in_windows(run, reach(run));
    } else {
      waiting_.push_back(run);
    }
  }
  runs_.clear();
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
  if (method_ == RateMethod::cheaper) {
    choose_method();
  }
  if (packet_frames_ > 0) {  // a last packet cut short is a packet still
    packets_.add(&packet_erased_, 1);
    packet_frames_ = 0;
  }
  if (ring_.empty()) {
    stats_.keep_runs(&runs_);
  }
  stats_.finish();
  packets_.finish();
  if (ring_.empty()) {
    count_runs(true);
  }
}

}  // namespace quarnel

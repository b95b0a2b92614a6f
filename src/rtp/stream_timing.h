// What a stream's arrival times and timestamps say about it, gathered
// packet by packet in constant memory: its packet time (the median
// spacing of consecutive packets), its usual timestamp step, how fast its
// media clock runs against the wall clock, its interarrival jitter (RFC
// 3550, 6.4.1) and which AMR layout its packets fit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarnel::rtp {

// A clock or frame duration "clearly" off: media time runs at least half
// again as fast as the arrivals, or two thirds as fast or slower.
inline constexpr double CLEAR_FACTOR = 1.5;

// How the stream's timestamps and arrival times are read. A receiver with
// a fixed playout delay: a packet due (by its timestamp, counted from the
// first packet's arrival) more than `delay_ns` before it arrives is late.
// No delay: every packet counts.
struct StreamClock {
  bool fixed_delay = false;
  std::int64_t delay_ns = 0;
  std::uint32_t clock_rate = 8000;
  std::uint64_t samples_per_frame = 160;

  [[nodiscard]] double ns_per_tick() const noexcept { return 1e9 / clock_rate; }
};

// A median in constant memory: exact over the first EXACT samples; after
// them an estimate that moves toward each sample by a step that halves
// whenever the direction turns and doubles while it holds, so it stays on
// the median of a steady stream and follows a change.
class RunningMedian {
 public:
  static constexpr std::size_t EXACT = 15;

  void add(double sample) noexcept;
  // The same sample `times` over, as that many add()s leave it: once the
  // estimate reaches the sample, the rest only count.
  void add(double sample, std::uint64_t times) noexcept;
  [[nodiscard]] bool known() const noexcept { return count_ > 0; }
  [[nodiscard]] std::uint64_t count() const noexcept { return count_; }
  [[nodiscard]] double value() const noexcept { return value_; }

 private:
  std::array<float, EXACT> first_{};
  double value_ = 0;
  double step_ = 0;
  int direction_ = 0;
  std::uint64_t count_ = 0;
};

// The most common value of a stream of integers (Misra-Gries with four
// counters): a value that is more than half of them is always the one
// found.
class CommonValue {
 public:
  void add(std::int64_t value) noexcept;
  // The same value `times` over, in constant time, as that many add()s
  // leave the counters.
  void add(std::int64_t value, std::uint64_t times) noexcept;
  // 0 when nothing was added.
  [[nodiscard]] std::int64_t value() const noexcept;
  // How many of the values added were value(), at most.
  [[nodiscard]] std::uint64_t share() const noexcept;
  [[nodiscard]] std::uint64_t total() const noexcept { return total_; }

 private:
  struct Counter {
    std::int64_t value = 0;
    std::uint64_t count = 0;
  };
  std::array<Counter, 4> counters_{};
  std::uint64_t total_ = 0;
};

// What one packet says about its stream's timing, against the packet that
// arrived before it: the gap between their arrivals, the step between
// their timestamps, the frames the one before carried, and whether their
// sequence numbers follow each other.
struct TimingSample {
  std::int64_t gap_ns = 0;
  std::int64_t step = 0;
  std::uint32_t frames = 0;
  bool consecutive = false;

  friend bool operator==(const TimingSample&, const TimingSample&) = default;
};

// A stream's state once its packets give more than one timing sample, or
// a count: what its timing says, and the counts and damage bits that only
// some streams need. A capture of a million one- or two-packet streams
// keeps none of it.
struct StreamTiming {
  // Takes `sample` `times` over, as that many packets in a row would give
  // it.
  void note(const TimingSample& sample, std::uint64_t times, const StreamClock& clock) noexcept;

  // Of packets one sequence number apart: their arrival gaps, their
  // timestamp steps, and how fast media time ran against arrival time
  // from one to the next.
  RunningMedian spacing_ns;
  CommonValue step;
  RunningMedian media_speed;
  double jitter_ns = 0;  // RFC 3550's J, in nanoseconds
  // AMR: packets whose table of contents was read, and those that fit
  // each layout.
  std::uint64_t amr_checked = 0;
  std::uint64_t amr_fits_octet_aligned = 0;
  std::uint64_t amr_fits_bandwidth_efficient = 0;
  // Packets one sequence number apart whose payload said its frames: how
  // many, and how many of them lasted a clear factor longer or shorter (at
  // the frame duration given) than the gap to the next, and their frames
  // and gaps.
  std::uint64_t frames_checked = 0;
  std::uint64_t frames_long = 0;
  std::uint64_t frames_short = 0;
  std::uint64_t frames_sum = 0;
  double frames_gap_ns = 0;
  // Timestamp steps the arrival times do not bear out, and the sequence
  // number of the first.
  std::uint64_t disagreements = 0;
  std::uint16_t first_disagreement = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t reordered = 0;
  std::uint64_t late = 0;
  std::uint64_t jumps = 0;    // packets ignored for a far sequence number
  std::uint64_t outages = 0;  // far jumps the arrival times bore out
  std::uint64_t unreadable = 0;
  std::uint64_t damaged_frames = 0;
  std::vector<std::uint8_t> damage;  // the damage bits of packets with damaged frames
};

// The clock rate the timestamps run at against the arrival times, snapped
// to a usual rate where one is within 5 %; 0 when it cannot be told.
[[nodiscard]] std::uint64_t likely_clock_rate(const StreamTiming& timing, const StreamClock& clock);

}  // namespace quarnel::rtp

// What a stream's arrival times and timestamps say about it, gathered
// packet by packet in bounded memory: its packet time (the median
// spacing of consecutive packets), its usual timestamp step, how fast its
// media clock runs against the wall clock, its interarrival jitter (RFC
// 3550, 6.4.1) and which AMR layout its packets fit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarnel::rtp {

// A clock or frame duration "clearly" off: media time runs at least half
// again as fast as the arrivals, or two thirds as fast or slower.
inline constexpr double CLEAR_FACTOR = 1.5;

struct JitterSettings;

// How the stream's timestamps and arrival times are read, and the jitter
// buffer that tells late packets (none: every packet counts).
struct StreamClock {
  const JitterSettings* jitter = nullptr;
  std::uint32_t clock_rate = 8000;
  std::uint64_t samples_per_frame = 160;

  [[nodiscard]] double ns_per_tick() const noexcept { return 1e9 / clock_rate; }
};

// A median in bounded memory, the same whatever order its samples come
// in after the first EXACT: exact over those, which also set a histogram
// of BINS bins around their median, eight times their spread wide (at
// least a thousandth of the median); after them the median of every
// sample, read from that histogram to within a sixteenth of the spread.
// Its error scales with the spread of the samples, as the sampling error
// of a median does: a steady stream's is exact, a jittery one's as good
// as the exact median of its samples.
class RunningMedian {
 public:
  static constexpr std::size_t EXACT = 15;
  static constexpr std::size_t BINS = 128;

  RunningMedian() = default;
  RunningMedian(const RunningMedian& other) { *this = other; }
  RunningMedian& operator=(const RunningMedian& other);
  RunningMedian(RunningMedian&&) noexcept = default;
  RunningMedian& operator=(RunningMedian&&) noexcept = default;
  ~RunningMedian() = default;

  void add(double sample) { add(sample, 1); }
  // The same sample `times` over, as that many add()s leave it.
  void add(double sample, std::uint64_t times);
  [[nodiscard]] bool known() const noexcept { return count_ > 0; }
  [[nodiscard]] std::uint64_t count() const noexcept { return count_; }
  [[nodiscard]] double value() const noexcept;

 private:
  void start_histogram();

  std::array<float, EXACT> first_{};
  std::uint64_t count_ = 0;
  // The histogram, made at the sample after the first EXACT: bins of
  // `width_` from `low_`, and the samples below and above them.
  std::unique_ptr<std::array<std::uint32_t, BINS>> bins_;
  double low_ = 0;
  double width_ = 0;
  std::uint64_t below_ = 0;
  std::uint64_t above_ = 0;
};

// The least-squares line through a stream's points (arrival time, timestamp)
// over every packet, in constant memory (means and centred sums, merged
// as Chan's parallel algorithm merges them, so that no sum cancels). The
// arrival times carry the jitter, so they are what is regressed: on the
// timestamps, which are exact.
class LineFit {
 public:
  void add(double x, double y) noexcept { add_steps(x, y, 0, 0, 1); }
  // The points (x + k dx, y + k dy) for k from 0 to count - 1, at once.
  void add_steps(double x, double y, double dx, double dy, std::uint64_t count) noexcept;
  [[nodiscard]] std::uint64_t count() const noexcept { return count_; }
  // dy/dx of the line of x on y; 0 while the y do not spread or the x do
  // not follow them.
  [[nodiscard]] double slope() const noexcept { return sxy_ > 0 ? syy_ / sxy_ : 0; }

 private:
  std::uint64_t count_ = 0;
  double mean_x_ = 0;
  double mean_y_ = 0;
  double syy_ = 0;
  double sxy_ = 0;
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
  // it, the first of them at `from_ns` and `from_timestamp` (the arrival
  // and timestamp of the packet before, counted from the stream's first).
  void note(const TimingSample& sample, std::uint64_t times, const StreamClock& clock,
            std::int64_t from_ns, std::int64_t from_timestamp);
  // How fast media time runs against arrival time over the whole stream
  // at `clock`: 1 when the clock is right; 0 when it cannot be told.
  [[nodiscard]] double media_speed(const StreamClock& clock) const noexcept;

  // Of packets one sequence number apart: their arrival gaps and their
  // timestamp steps.
  RunningMedian spacing_ns;
  CommonValue step;
  // Every packet's checked timestamp against its arrival time (ns).
  LineFit timeline;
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
  std::uint64_t jumps = 0;    // packets ignored for a far sequence number
  std::uint64_t outages = 0;  // far jumps the arrival times bore out
  std::uint64_t unreadable = 0;
  std::uint64_t damaged_frames = 0;
  // Packets of payload types other than the stream's audio (telephone
  // events, comfort noise): the first few types with their counts, in
  // the order they came, and the packets of any further type.
  static constexpr std::size_t OTHER_TYPES = 4;
  struct OtherType {
    std::uint8_t payload_type = 0;
    std::uint64_t packets = 0;
  };
  std::array<OtherType, OTHER_TYPES> other_types{};
  std::uint64_t other_types_more = 0;
  std::vector<std::uint8_t> damage;  // the damage bits of packets with damaged frames
};

// The clock rate the timestamps run at against the arrival times, snapped
// to a usual rate where one is within 5 %; 0 when it cannot be told.
[[nodiscard]] std::uint64_t likely_clock_rate(const StreamTiming& timing, const StreamClock& clock);

}  // namespace quarnel::rtp

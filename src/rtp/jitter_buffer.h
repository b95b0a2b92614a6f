// The receiver's jitter buffer, emulated per stream on the packets in
// arrival order: it sets the playout delay, and a packet that arrives
// after its playout time (its media time plus the delay in force) is late.
//
// Delays are counted as a packet's network delay n = arrival - media
// time, both from the stream's first packet (so its first packet's n is
// 0). The kinds:
//   fixed:MS     the delay is the first packet's n + MS, for the whole call;
//   adaptive     Ramjee, Kurose, Towsley and Schulzrinne's algorithm 1
//                (IEEE INFOCOM 1994): d = a d + (1 - a) n and
//                v = a v + (1 - a) |d - n| at every packet, the delay
//                d + b v set at each adaptation point;
//   quantile     the P-th percentile (nearest rank) of the n of the packets
//                that arrived in the last WINDOW seconds, set at each
//                adaptation point;
//   bounded:LOSS the offline bound: the smallest fixed delay, on a grid of
//                0.1 ms from the first packet's n, that leaves at most LOSS
//                per cent of the packets late. A first reading of the
//                capture only counts the delays in a histogram of fixed
//                size (BOUND_BINS bins of 0.1 ms, centred on the first
//                packet's n, and the packets beyond either end); a second
//                plays it at that fixed delay.
// The adaptation points: the first packet, and each packet that begins a
// talk spurt (marker bit set, or a timestamp further ahead of the highest
// packet's than the sequence numbers account for at the last step); while
// the stream has shown no silence, also the first packet of each
// --adapt-every seconds of media time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "numbers/fraction.h"

namespace quarnel::rtp {

enum class BufferKind : std::uint8_t { fixed, adaptive, quantile, bounded };

struct JitterSettings {
  BufferKind kind = BufferKind::fixed;
  std::int64_t delay_ns = 0;  // fixed
  double alpha = 0.998002;    // adaptive
  double beta = 4;
  Fraction percentile{95, 1};  // quantile: P, 0 to 100
  std::int64_t window_ns = 2'000'000'000;
  Fraction loss{1, 100};  // bounded: LOSS per cent, as a share of 1
  // bounded, once the first reading found the bound: played as fixed at
  // delay_ns, `beyond` when the delays spread past the histogram.
  bool bound_found = false;
  bool bound_beyond = false;
  std::int64_t adapt_every_ns = 1'000'000'000;
  bool trace = false;  // every arrival kept for --delay-trace
  std::string name;    // as given: "fixed:40", "adaptive"
};

// KIND as --jitter-buffer takes it, into `settings`: the mistake's
// message, or "".
[[nodiscard]] std::string parse_jitter_buffer(std::string_view text, JitterSettings& settings);

// One arrival as --delay-trace needs it.
struct TracedArrival {
  std::int64_t number = 0;      // extended sequence number
  std::int64_t arrival_ns = 0;  // from the stream's first packet
  double playout_ns = 0;        // the delay in force for it, as n is counted
};

class JitterBuffer {
 public:
  // The quantile window holds at most this many packets, the latest.
  static constexpr std::size_t WINDOW_PACKETS = 4096;
  // The bound's histogram: bins of 0.1 ms, half below the first packet's
  // delay and half above it (+-6.5536 s), in pages made as delays reach
  // them.
  static constexpr std::int64_t BOUND_BIN_NS = 100'000;
  static constexpr std::int64_t BOUND_BINS = std::int64_t{1} << 17U;
  static constexpr std::int64_t BOUND_PAGE = 1024;

  explicit JitterBuffer(const JitterSettings& settings);

  // A packet received, not a duplicate, in arrival order: its extended
  // number, its extended timestamp from the first packet's, its arrival
  // from the first packet's, its marker bit. Whether it is late.
  bool arrive(std::int64_t number, std::int64_t timestamp, std::uint32_t clock_rate,
              std::int64_t arrival_ns, bool marker);

  // The figures over every packet that arrived, delays (ns) counted from
  // the stream's smallest network delay.
  struct Figures {
    std::uint64_t packets = 0;
    std::uint64_t late = 0;
    double mean_ns = 0;
    double p95_ns = 0;
    double nominal_ns = 0;  // in force at the last arrival
    double maximum_ns = 0;  // the largest in force
  };
  [[nodiscard]] Figures figures() const;
  [[nodiscard]] std::int64_t smallest_delay_ns() const noexcept { return smallest_ns_; }
  // bounded: the smallest delay on the grid (ns from the first packet's
  // delay) whose late packets are at most LOSS per cent of those counted;
  // `beyond` is set when the delays spread past the histogram and the
  // bound is read at its end.
  [[nodiscard]] std::int64_t bound_ns(bool& beyond) const;
  [[nodiscard]] const std::vector<TracedArrival>& arrivals() const noexcept { return traced_; }

 private:
  [[nodiscard]] bool adapts_at(std::int64_t number, std::int64_t timestamp, std::int64_t media_ns,
                               bool marker);
  [[nodiscard]] double window_percentile(std::int64_t arrival_ns);

  const JitterSettings* settings_;
  std::uint64_t packets_ = 0;
  std::uint64_t late_ = 0;
  double playout_ns_ = 0;
  double d_ = 0;
  double v_ = 0;
  // The highest packet so far, and the timestamp step to it from the one
  // before (0: none yet).
  std::int64_t highest_ = 0;
  std::int64_t highest_timestamp_ = 0;
  std::int64_t step_ = 0;
  std::int64_t slice_ = 0;
  bool silence_seen_ = false;
  std::int64_t smallest_ns_ = 0;
  // The playout delays set, each with the packets it was in force for,
  // merged where one follows an equal one: as many as the adaptations.
  struct Segment {
    double playout_ns;
    std::uint64_t packets;
  };
  std::vector<Segment> segments_;
  // quantile: the ring of the latest (arrival, n).
  struct Sample {
    std::int64_t arrival_ns;
    std::int64_t delay_ns;
  };
  std::unique_ptr<Sample[]> window_;
  std::size_t window_start_ = 0;
  std::size_t window_size_ = 0;
  std::vector<std::int64_t> scratch_;
  std::vector<TracedArrival> traced_;
  // bounded: the pages of the histogram, and the packets below and above it.
  std::vector<std::unique_ptr<std::uint32_t[]>> pages_;
  std::uint64_t below_ = 0;
  std::uint64_t above_ = 0;
};

}  // namespace quarnel::rtp

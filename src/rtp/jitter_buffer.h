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
//                packet's n, and the packets beyond either end) and
//                keeps the packets whose delay is above a threshold that
//                rises to keep them within a budget; where the bound is
//                at or above that threshold, those hold every late
//                packet, and the reading is played at the bound without
//                a second. Else a second reading plays it at that fixed
//                delay.
// The adaptation points: the first packet, and each packet that begins a
// talk spurt (marker bit set, or a timestamp further ahead of the highest
// packet's than the sequence numbers account for at the last step, or at
// what the highest packet lasts where its payload says, whichever is
// longer); while
// the stream has shown no silence, also the first packet of each
// --adapt-every seconds of media time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "numbers/fraction.h"

namespace quarnel::rtp {

// Media times and delays as kept: hostile timestamps reach far beyond.
inline constexpr std::int64_t JITTER_LIMIT_NS = std::int64_t{1} << 62;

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
  // False: every media time divided out, for tests that compare it with
  // the one carried on from packet to packet.
  bool fast_paths = true;
  std::string name;  // as given: "fixed:40", "adaptive"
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
  // The quantile window holds at most this many packets, the latest, in a
  // ring that starts at WINDOW_START and doubles as the window fills: a
  // capture of many short streams takes no more than their packets need.
  static constexpr std::size_t WINDOW_PACKETS = 4096;
  static constexpr std::size_t WINDOW_START = 16;
  // The bound's histogram: bins of 0.1 ms, half below the first packet's
  // delay and half above it (+-6.5536 s), in pages made as delays reach
  // them.
  static constexpr std::int64_t BOUND_BIN_NS = 100'000;
  static constexpr std::int64_t BOUND_BINS = std::int64_t{1} << 17U;
  static constexpr std::int64_t BOUND_PAGE = 1024;
  // The bound's packets kept with their delays: KEEP_SHARE times the late
  // packets LOSS allows of those so far, and KEEP_START more, at most
  // KEEP_MOST (16 bytes each). Twice what may be late leaves room for a
  // call whose delays rise later on; past the budget the threshold rises
  // to the median of those kept, which halves them.
  static constexpr std::uint64_t KEEP_SHARE = 4;
  static constexpr std::uint64_t KEEP_START = 4096;
  static constexpr std::uint64_t KEEP_MOST = std::uint64_t{1} << 18U;

  explicit JitterBuffer(const JitterSettings& settings);

  // A packet received, not a duplicate, in arrival order: its extended
  // number, its extended timestamp from the first packet's, its arrival
  // from the first packet's, its marker bit, the timestamp step the
  // stream expects to the next (0: none known), for which the media time
  // is carried on, and the ticks the packet lasts as its payload says (0:
  // not known). Whether it is late.
  bool arrive(std::int64_t number, std::int64_t timestamp, std::uint32_t clock_rate,
              std::int64_t arrival_ns, bool marker, std::int64_t next_step, std::int64_t lasts);
  // The same for the stream's fast path, which has checked what this
  // relies on: the packet one sequence number after the last one given
  // (which was the highest), `step` ticks after it, on the same clock, its
  // marker clear. Decided here when that is the step whose media time is
  // carried on and the packet sets no delay; else `ask`, with nothing
  // changed, and arrive() decides.
  enum class Verdict : std::uint8_t { on_time, late, ask };
  Verdict arrive_next(std::int64_t step, std::int64_t arrival_ns, std::int64_t lasts);
  // The stream's clock changed: nothing carried on holds.
  void clock_changed() noexcept { fast_step_ = NO_STEP; }

  // The figures over every packet that arrived, delays (ns) counted from
  // the stream's smallest network delay.
  struct Figures {
    std::uint64_t packets = 0;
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
  // bounded, at the delay `bound_ns` found: the numbers of its late
  // packets (delay above it), sorted, into `numbers`; false when the
  // threshold of those kept rose past the bound, so that some late ones
  // were not kept.
  [[nodiscard]] bool late_at_bound(std::int64_t bound_ns, std::vector<std::int64_t>& numbers) const;
  // bounded, played at `bound_ns` from the one reading: the delay in force
  // for every packet, as a fixed buffer at it sets it.
  void play_at_bound(std::int64_t bound_ns);
  [[nodiscard]] const std::vector<TracedArrival>& arrivals() const noexcept { return traced_; }

 private:
  [[nodiscard]] bool adapts_at(std::int64_t number, std::int64_t timestamp, std::int64_t media_ns,
                               bool marker, std::int64_t lasts);
  [[nodiscard]] double window_percentile(std::int64_t arrival_ns);
  // The ring full: twice as large, or at WINDOW_PACKETS its oldest dropped.
  void widen_window();
  // timestamp * 10^9 / clock_rate, truncated, as exact as a division in
  // 128 bits, carried on from the packet before where it can be.
  [[nodiscard]] Int128 media_time(std::int64_t timestamp, std::uint32_t clock_rate,
                                  std::int64_t next_step);
  [[nodiscard]] Int128 divided_media_time(std::int64_t timestamp, std::uint32_t clock_rate,
                                          std::int64_t next_step);
  // Out of line even where the linker could inline it: the stream's fast
  // path keeps its registers for what every kind does.
  [[gnu::noinline]] void count_bound(std::int64_t number, std::int64_t delay_ns);
  // Its rare steps, out of line again, so that it needs no registers saved.
  [[gnu::noinline]] void keep(std::int64_t number, std::int64_t delay_ns);
  [[gnu::noinline]] std::uint32_t* make_page(std::int64_t place) const;
  void make_room();
  void count_bin(std::int64_t delay_ns) const;
  // The packets kept so far counted in the histogram, once: until the
  // threshold first rises every packet is kept, and a short stream needs
  // no histogram at all.
  void count_kept() const;
  // The slice of --adapt-every that `media_ns` falls in: where the next
  // begins, and so where arrive_next stops.
  void start_slice(std::int64_t media_ns) {
    next_slice_ns_ = (media_ns / settings_->adapt_every_ns + 1) * settings_->adapt_every_ns;
    fast_until_ns_ = adapts_ ? std::min(next_slice_ns_, JITTER_LIMIT_NS) : JITTER_LIMIT_NS;
  }
  void new_segment();
  void remember(std::int64_t arrival_ns, std::int64_t delay_ns) {
    if (window_size_ == window_room_) [[unlikely]] {
      widen_window();
    }
    const std::size_t at = (window_start_ + window_size_) & (window_room_ - 1);
    window_arrivals_[at] = arrival_ns;
    window_delays_[at] = delay_ns;
    ++window_size_;
  }
  void trace(std::int64_t number, std::int64_t arrival_ns);

  // What nearly every packet reads and writes, together at the start.
  // The timestamp step at which arrive_next decides the next packet:
  // the step whose media time is carried on, where the packet given last
  // was the highest and, for a kind that adapts, the step is the last
  // one's too, so that no silence can begin there (NO_STEP: none).
  static constexpr std::int64_t NO_STEP = INT64_MIN;
  std::int64_t fast_step_ = NO_STEP;
  // The settings nearly every packet looks at.
  BufferKind kind_;
  bool adapts_;
  bool trace_;
  // The last media time worked out, and the step to it (0: none carried).
  std::int64_t media_timestamp_ = 0;
  std::int64_t media_step_ = 0;
  // Within +-2^62 while carried on (so that no sum overflows); plain
  // integers, as a pair of words is slow to pass along.
  std::int64_t media_quotient_ = 0;
  std::int64_t step_quotient_ = 0;
  std::uint64_t media_remainder_ = 0;
  std::uint64_t step_remainder_ = 0;
  std::uint32_t media_rate_ = 0;
  bool silence_seen_ = false;
  // The highest packet so far, and the timestamp step to it from the one
  // before (0: none yet).
  std::int64_t highest_ = 0;
  std::int64_t highest_timestamp_ = 0;
  std::int64_t step_ = 0;
  std::int64_t highest_lasts_ = 0;  // the ticks the highest packet lasts (0: not known)
  std::int64_t next_slice_ns_ = 0;  // where the next slice of --adapt-every begins
  // arrive_next's media times stay below it: the bound of what is kept,
  // and for a kind that adapts the next slice's start where that is sooner.
  std::int64_t fast_until_ns_ = 0;
  double d_ = 0;
  double v_ = 0;
  double playout_ns_ = 0;
  std::int64_t smallest_ns_ = 0;
  std::uint64_t packets_ = 0;
  // quantile: the latest arrivals and their delays, a ring in two arrays
  // so that the delays copy out whole.
  std::size_t window_start_ = 0;
  std::size_t window_size_ = 0;
  std::size_t window_room_ = 0;  // a power of 2
  std::unique_ptr<std::int64_t[]> window_arrivals_;
  std::unique_ptr<std::int64_t[]> window_delays_;
  const JitterSettings* settings_;
  std::uint64_t segment_start_ = 0;  // packets_ when the last segment began
  // The playout delays set, each with the packets it was in force for,
  // merged where one follows an equal one: as many as the adaptations.
  struct Segment {
    double playout_ns;
    std::uint64_t packets;
  };
  std::vector<Segment> segments_;
  std::vector<std::int64_t> scratch_;
  std::vector<TracedArrival> traced_;
  // bounded: the pages of the histogram, and the packets below and above
  // it; made from the packets kept when first needed (so bound_ns, const,
  // may make them).
  mutable std::vector<std::unique_ptr<std::uint32_t[]>> pages_;
  mutable std::uint64_t below_ = 0;
  mutable std::uint64_t above_ = 0;
  mutable bool counting_ = false;  // every packet counted as it comes
  // bounded: every packet whose delay is above keep_above_, and the size
  // at which the budget is looked at again.
  struct Kept {
    std::int64_t number;
    std::int64_t delay_ns;
  };
  std::vector<Kept> kept_;
  std::int64_t keep_above_ = INT64_MIN;
  std::uint64_t keep_room_ = KEEP_START;
};

// Nearly every packet: inline, so that the stream's fast path keeps its
// pace; the rare steps (a division, a new segment) out of line.
inline Int128 JitterBuffer::media_time(std::int64_t timestamp, std::uint32_t clock_rate,
                                       std::int64_t next_step) {
  // The same step from the timestamp before, on the same clock, from 0 on:
  // the quotient and remainder carried on, as the division would give them.
  // media_step_ is 0 where nothing is carried (see divided_media_time).
  if (timestamp - media_timestamp_ == media_step_ && clock_rate == media_rate_ && media_step_ > 0 &&
      media_quotient_ < JITTER_LIMIT_NS) {
    media_timestamp_ = timestamp;
    media_quotient_ += step_quotient_;
    media_remainder_ += step_remainder_;
    if (media_remainder_ >= clock_rate) {
      media_remainder_ -= clock_rate;
      ++media_quotient_;
    }
    return media_quotient_;
  }
  return divided_media_time(timestamp, clock_rate, next_step);
}

inline bool JitterBuffer::adapts_at(std::int64_t number, std::int64_t timestamp,
                                    std::int64_t media_ns, bool marker, std::int64_t lasts) {
  if (packets_ == 0) {
    highest_ = number;
    highest_timestamp_ = timestamp;
    highest_lasts_ = lasts;
    start_slice(media_ns);
    return true;
  }
  if (number <= highest_) {
    return false;  // a reordered packet: the delay holds
  }
  const std::int64_t ahead = number - highest_;
  // Silence: further ahead than the last step accounts for, or than what
  // the highest packet lasts where its payload says so (an Opus packet
  // longer than the one before it; a sender whose first step is short).
  const bool gap =
      step_ > 0 && timestamp - highest_timestamp_ > ahead * std::max(step_, highest_lasts_);
  if (ahead == 1) {
    step_ = timestamp - highest_timestamp_;
  }
  highest_ = number;
  highest_timestamp_ = timestamp;
  highest_lasts_ = lasts;
  const bool spurt = marker || gap;
  silence_seen_ = silence_seen_ || spurt;
  // The first packet of a later slice of media time: its slice's end is
  // worked out only then, so that most packets need no division.
  const bool new_slice = media_ns >= next_slice_ns_;
  if (new_slice) {
    start_slice(media_ns);
  }
  return spurt || (!silence_seen_ && new_slice);
}

inline bool JitterBuffer::arrive(std::int64_t number, std::int64_t timestamp,
                                 std::uint32_t clock_rate, std::int64_t arrival_ns, bool marker,
                                 std::int64_t next_step, std::int64_t lasts) {
  const Int128 media = media_time(timestamp, clock_rate, next_step);
  const Int128 exact_delay = Int128{arrival_ns} - media;
  const auto media_ns =
      static_cast<std::int64_t>(std::clamp<Int128>(media, -JITTER_LIMIT_NS, JITTER_LIMIT_NS));
  const auto delay_ns =
      static_cast<std::int64_t>(std::clamp<Int128>(exact_delay, -JITTER_LIMIT_NS, JITTER_LIMIT_NS));
  const JitterSettings& settings = *settings_;
  bool late = false;
  if (settings.kind == BufferKind::quantile) {
    remember(arrival_ns, delay_ns);
  }
  // Every kind keeps the highest packet, for arrive_next; a fixed delay
  // never adapts.
  const bool adapts =
      adapts_at(number, timestamp, media_ns, marker, lasts) && settings.kind != BufferKind::fixed;
  switch (settings.kind) {
    case BufferKind::fixed:
      playout_ns_ = static_cast<double>(settings.delay_ns);
      late = exact_delay > settings.delay_ns;
      break;
    case BufferKind::adaptive: {
      const auto n = static_cast<double>(delay_ns);
      if (packets_ == 0) {
        d_ = n;
        v_ = 0;
      } else {
        d_ = settings.alpha * d_ + (1 - settings.alpha) * n;
        v_ = settings.alpha * v_ + (1 - settings.alpha) * std::abs(d_ - n);
      }
      if (adapts) {
        playout_ns_ = d_ + settings.beta * v_;
      }
      late = n > playout_ns_;
      break;
    }
    case BufferKind::bounded:
      count_bound(number, delay_ns);
      break;
    case BufferKind::quantile:
      if (packets_ == 0) {
        playout_ns_ = static_cast<double>(delay_ns);
      } else if (adapts) {
        playout_ns_ = window_percentile(arrival_ns);
      }
      late = static_cast<double>(delay_ns) > playout_ns_;
      break;
  }
  smallest_ns_ = packets_ == 0 ? delay_ns : std::min(smallest_ns_, delay_ns);
  if (segments_.empty() || segments_.back().playout_ns != playout_ns_) {
    new_segment();
  }
  ++packets_;
  if (settings.trace) {
    trace(number, arrival_ns);
  }
  fast_step_ = media_step_ > 0 && number == highest_ && (!adapts_ || step_ == media_step_)
                   ? media_step_
                   : NO_STEP;
  return late;
}

inline JitterBuffer::Verdict JitterBuffer::arrive_next(std::int64_t step, std::int64_t arrival_ns,
                                                       std::int64_t lasts) {
  if (step != fast_step_) {
    return Verdict::ask;
  }
  std::int64_t media_ns = media_quotient_ + step_quotient_;
  std::uint64_t remainder = media_remainder_ + step_remainder_;
  if (remainder >= media_rate_) {
    remainder -= media_rate_;
    ++media_ns;
  }
  const std::int64_t delay_ns = arrival_ns - media_ns;
  // A new slice of --adapt-every or a delay past the bounds: arrive()
  // sets the delay or clamps.
  if (delay_ns < -JITTER_LIMIT_NS || delay_ns > JITTER_LIMIT_NS || media_ns >= fast_until_ns_) {
    return Verdict::ask;
  }
  // The packet given last was the highest, at media_timestamp_.
  media_timestamp_ += step;
  media_quotient_ = media_ns;
  media_remainder_ = remainder;
  highest_timestamp_ = media_timestamp_;
  highest_lasts_ = lasts;
  const std::int64_t number = ++highest_;
  bool late = false;
  switch (kind_) {
    case BufferKind::fixed:
      late = delay_ns > settings_->delay_ns;
      break;
    case BufferKind::adaptive: {
      const auto n = static_cast<double>(delay_ns);
      const double alpha = settings_->alpha;
      d_ = alpha * d_ + (1 - alpha) * n;
      v_ = alpha * v_ + (1 - alpha) * std::abs(d_ - n);
      late = n > playout_ns_;
      break;
    }
    case BufferKind::quantile:
      remember(arrival_ns, delay_ns);
      late = static_cast<double>(delay_ns) > playout_ns_;
      break;
    case BufferKind::bounded:
      count_bound(number, delay_ns);
      break;
  }
  smallest_ns_ = std::min(smallest_ns_, delay_ns);
  ++packets_;  // in the last segment, whose count is made when it ends
  if (trace_) {
    trace(number, arrival_ns);
  }
  return late ? Verdict::late : Verdict::on_time;
}

}  // namespace quarnel::rtp

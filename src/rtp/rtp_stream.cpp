#include "rtp/rtp_stream.h"

#include "numbers/fraction.h"
#include "rtp/opus_payload.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quarnel::rtp {

namespace {

// Extended timestamps and due times stay within this, however far hostile
// timestamps or huge steps push them: no arithmetic on them can overflow.
constexpr std::int64_t TIME_LIMIT = (std::int64_t{1} << 62) - 1;

// The first test is a negation so that NaN also lands on -TIME_LIMIT: casting NaN or an
// out-of-range value to an integer is undefined.
std::int64_t clamped(double value) noexcept {
  if (!(value > -static_cast<double>(TIME_LIMIT))) {
    return -TIME_LIMIT;
  }
  if (value >= static_cast<double>(TIME_LIMIT)) {
    return TIME_LIMIT;
  }
  return static_cast<std::int64_t>(value);
}

std::int64_t clamped_sum(std::int64_t a, std::int64_t b) noexcept {
  // Both within TIME_LIMIT, so the sum cannot overflow.
  return std::clamp(a + b, -TIME_LIMIT, TIME_LIMIT);
}

// Whether `next`, one packet, can join the end of `run`.
bool continues(const PacketRun& run, const PacketRun& next) noexcept {
  if (next.marker || run.end() != next.first || run.state != next.state ||
      run.frames != next.frames || run.damaged != PacketRun::NO_DAMAGE ||
      next.damaged != PacketRun::NO_DAMAGE || run.count == UINT32_MAX) {
    return false;
  }
  if (run.count == 1) {
    return true;
  }
  return next.timestamp == run.timestamp + static_cast<std::int64_t>(run.count) * run.step;
}

void join(PacketRun& run, const PacketRun& next) noexcept {
  if (run.count == 1) {
    run.step = next.timestamp - run.timestamp;
  }
  ++run.count;
}

// Whether `next`, one packet a few lost packets after the end of `run`,
// extends it over them: its timestamp is where the run's step puts it.
bool steps_over_gap(const PacketRun& run, const PacketRun& next) noexcept {
  const std::int64_t gap = next.first - run.end();
  return gap >= 1 && gap <= RtpStream::MAX_HOLE && run.count > 1 && !next.marker &&
         run.state == PacketRun::received && next.state == PacketRun::received &&
         run.frames == next.frames && run.damaged == PacketRun::NO_DAMAGE &&
         next.damaged == PacketRun::NO_DAMAGE &&
         std::uint64_t{run.count} + static_cast<std::uint64_t>(gap) + 1 < UINT32_MAX &&
         next.timestamp == run.timestamp + (next.first - run.first) * run.step;
}

// Whether the runs `a` then `b` make one run.
bool mergeable(const PacketRun& a, const PacketRun& b) noexcept {
  if (b.marker || a.end() != b.first || a.state != b.state || a.frames != b.frames ||
      a.damaged != PacketRun::NO_DAMAGE || b.damaged != PacketRun::NO_DAMAGE ||
      std::uint64_t{a.count} + b.count >= UINT32_MAX) {
    return false;
  }
  const std::int64_t step = a.count > 1 ? a.step : b.count > 1 ? b.step : b.timestamp - a.timestamp;
  return b.timestamp == a.timestamp + static_cast<std::int64_t>(a.count) * step &&
         (a.count == 1 || a.step == step) && (b.count == 1 || b.step == step);
}

}  // namespace

std::int64_t RtpStream::extend(std::uint16_t sequence, std::int64_t arrival_ns) {
  // The number with these low 16 bits nearest the highest seen...
  constexpr std::int64_t CYCLE = 65536;
  // With 65530 as the highest, sequence 3 first gives 3, which is 65527 behind, so a cycle is
  // added: 65539. The other way, 65535 after a first packet numbered 0 becomes -1, so numbers may
  // be negative.
  std::int64_t candidate = (highest_ & ~(CYCLE - 1)) | sequence;
  if (candidate - highest_ > CYCLE / 2) {
    candidate -= CYCLE;
  } else if (highest_ - candidate > CYCLE / 2) {
    candidate += CYCLE;
  }
  // ...unless the time since the highest says more than half a cycle of
  // packets went by: then the cycle the arrival time points to.
  constexpr std::int64_t SECOND_NS = 1'000'000'000;
  const StreamTiming* timing = arrival_ns - highest_arrival_ns_ > SECOND_NS ? settled() : nullptr;
  if (timing != nullptr && timing->spacing_ns.known() && timing->spacing_ns.value() >= 1) {
    const double elapsed = static_cast<double>(arrival_ns - highest_arrival_ns_);
    const double expected = elapsed / timing->spacing_ns.value();
    // If the spacing expects 70000 packets and the candidate is 4464 ahead, the difference is one
    // cycle, and the candidate moves to 70000 ahead. The upper bound keeps the rounded result in
    // range.
    if (expected > CYCLE * 0.5 && expected < 1e12) {
      const double ahead = static_cast<double>(candidate - highest_);
      candidate += static_cast<std::int64_t>(std::llround((expected - ahead) / CYCLE)) * CYCLE;
    }
  }
  return candidate;
}

bool RtpStream::outage_borne_out(std::uint32_t timestamp, std::int64_t arrival_ns) const noexcept {
  // The timestamp gap from the highest packet, in the 2^32 cycle nearest
  // the time elapsed, against that time: both exact, whatever the jitter.
  const double elapsed = static_cast<double>(arrival_ns - highest_arrival_ns_);
  if (!(elapsed > 0)) {
    return false;
  }
  const double ns_per_tick = clock_->ns_per_tick();
  constexpr double CYCLE = 4294967296.0;
  const double raw = static_cast<double>(timestamp - highest_raw_);
  const double ticks = raw + std::round((elapsed / ns_per_tick - raw) / CYCLE) * CYCLE;
  return std::abs(ticks * ns_per_tick - elapsed) <= TIMESTAMP_TOLERANCE_NS + elapsed / 20;
}

bool RtpStream::received(std::int64_t number, std::size_t& at) const noexcept {
  if (runs_.empty() || number >= runs_.back().end()) {
    at = runs_.size();
    return false;
  }
  const auto run = std::upper_bound(
      runs_.begin(), runs_.end(), number,
      [](std::int64_t value, const PacketRun& candidate) { return value < candidate.end(); });
  at = static_cast<std::size_t>(run - runs_.begin());
  return run != runs_.end() && run->first <= number && !is_hole(number);
}

std::int64_t RtpStream::checked_timestamp(std::uint32_t timestamp, std::int64_t number,
                                          std::int64_t arrival_ns) {
  const StreamClock& clock = *clock_;
  const std::int64_t packets = number - previous_number_;
  const auto step = static_cast<std::int32_t>(timestamp - previous_raw_);
  if (packets == 1 && step == trusted_step_) {
    return clamped_sum(previous_extended_, step);
  }
  // What the sequence numbers alone say: the frames of the packet before
  // for each packet between.
  double per_packet =
      static_cast<double>(previous_frames_) * static_cast<double>(clock.samples_per_frame);
  if (previous_frames_ == 0) {
    const StreamTiming* timing = settled();
    per_packet = timing != nullptr && timing->step.total() > 0 && timing->step.value() > 0
                     ? static_cast<double>(timing->step.value())
                     : static_cast<double>(clock.samples_per_frame);
  }
  const double normal = static_cast<double>(packets) * per_packet;
  const double ns_per_tick = clock.ns_per_tick();
  const double step_ns = step * ns_per_tick;
  const double tolerance = TIMESTAMP_TOLERANCE_NS;
  bool trusted = false;
  if (packets > 0) {
    const double gap =
        static_cast<double>(std::max<std::int64_t>(arrival_ns - previous_arrival_ns_, 0));
    trusted = step >= 0 && (step <= normal || step_ns <= gap + tolerance);
  } else {
    trusted = step <= 0 && -step_ns <= -normal * ns_per_tick + tolerance;
  }
  if (trusted) {
    // Only a step the sequence numbers alone bear out stands for the next:
    // a long one needs its arrival gap each time.
    trusted_step_ = packets == 1 && step <= normal ? step : trusted_step_;
    return clamped_sum(previous_extended_, step);
  }
  if (StreamTiming& timing = more(); timing.disagreements++ == 0) {
    timing.first_disagreement = static_cast<std::uint16_t>(number);
  }
  return clamped_sum(previous_extended_, clamped(normal));
}

void RtpStream::store(std::size_t at, const PacketRun& packet) {
  if (at < runs_.size() && runs_[at].first < packet.first) {
    fill_hole(at, packet);
    return;
  }
  if (at == runs_.size() && at > 0 && steps_over_gap(runs_.back(), packet)) {
    PacketRun& last = runs_.back();
    for (std::int64_t lost = last.end(); lost < packet.first; ++lost) {
      holes_.push_back(lost);
    }
    last.count = static_cast<std::uint32_t>(packet.first + 1 - last.first);
    return;
  }
  if (at > 0 && continues(runs_[at - 1], packet)) {
    join(runs_[at - 1], packet);
    if (at < runs_.size() && mergeable(runs_[at - 1], runs_[at])) {
      PacketRun& joined = runs_[at - 1];
      if (joined.count == 1) {
        joined.step = runs_[at].timestamp - joined.timestamp;
      }
      joined.count += runs_[at].count;
      runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return;
  }
  if (at < runs_.size() && mergeable(packet, runs_[at])) {
    PacketRun& next = runs_[at];
    next.step = next.timestamp - packet.timestamp;
    next.first = packet.first;
    next.timestamp = packet.timestamp;
    next.marker = packet.marker;
    ++next.count;
    return;
  }
  runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(at), packet);
}

void RtpStream::fill_hole(std::size_t at, const PacketRun& packet) {
  holes_.erase(std::lower_bound(holes_.begin(), holes_.end(), packet.first));
  PacketRun& run = runs_[at];
  if (packet.state == run.state && packet.frames == run.frames && !packet.marker &&
      packet.damaged == PacketRun::NO_DAMAGE &&
      packet.timestamp == run.timestamp + (packet.first - run.first) * run.step) {
    return;  // the run's own packet, come late
  }
  // Another packet: the run before it, the packet, and the run after it.
  // Each run begins and ends with a packet received: holes next to the
  // packet become the gaps between the runs.
  PacketRun after = run;
  after.first = packet.first + 1;
  after.count = static_cast<std::uint32_t>(run.end() - after.first);
  after.marker = false;
  run.count = static_cast<std::uint32_t>(packet.first - run.first);
  const auto drop_hole = [this](std::int64_t number) {
    const auto hole = std::lower_bound(holes_.begin(), holes_.end(), number);
    if (hole == holes_.end() || *hole != number) {
      return false;
    }
    holes_.erase(hole);
    return true;
  };
  while (after.count > 0 && drop_hole(after.first)) {
    ++after.first;
    --after.count;
  }
  after.timestamp = run.timestamp + (after.first - run.first) * run.step;
  while (run.count > 1 && drop_hole(run.first + run.count - 1)) {
    --run.count;
  }
  const auto place = runs_.begin() + static_cast<std::ptrdiff_t>(at) + 1;
  if (after.count > 0) {
    runs_.insert(runs_.insert(place, packet) + 1, after);
  } else {
    runs_.insert(place, packet);
  }
}

namespace {

// Packets `from` to `end` of `run`, as a run of their own.
PacketRun piece_of(const PacketRun& run, std::int64_t from, std::int64_t end) noexcept {
  PacketRun piece = run;
  piece.first = from;
  piece.count = static_cast<std::uint32_t>(end - from);
  piece.timestamp = run.timestamp + (from - run.first) * run.step;
  piece.marker = run.marker && from == run.first;
  return piece;
}

}  // namespace

void RtpStream::mark_late(const std::vector<std::int64_t>& numbers) {
  settle_tail();
  std::vector<PacketRun> runs;
  runs.reserve(runs_.size() + 2 * numbers.size());
  // The holes next to a late packet, which become gaps between runs.
  std::vector<std::int64_t> gaps;
  auto late = numbers.begin();
  for (const PacketRun& run : runs_) {
    while (late != numbers.end() && *late < run.first) {
      ++late;
    }
    if (run.state != PacketRun::received || late == numbers.end() || *late >= run.end()) {
      runs.push_back(run);
      continue;
    }
    // The run in pieces: the packets before each late one, and after the
    // last, without the holes right next to it.
    std::int64_t from = run.first;
    for (; late != numbers.end() && *late < run.end(); ++late) {
      const std::int64_t number = *late;
      if (number < from || is_hole(number)) {
        continue;  // not a packet received in time
      }
      std::int64_t end = number;
      while (end > from && is_hole(end - 1)) {
        gaps.push_back(--end);
      }
      if (end > from) {
        runs.push_back(piece_of(run, from, end));
      }
      PacketRun packet = piece_of(run, number, number + 1);
      packet.state = PacketRun::late;
      runs.push_back(packet);
      ++late_;
      from = number + 1;
      while (from < run.end() && is_hole(from)) {
        gaps.push_back(from++);
      }
    }
    if (from < run.end()) {
      runs.push_back(piece_of(run, from, run.end()));
    }
  }
  runs_ = std::move(runs);
  if (!gaps.empty()) {
    std::sort(gaps.begin(), gaps.end());
    std::vector<std::int64_t> holes;
    holes.reserve(holes_.size() - gaps.size());
    std::set_difference(holes_.begin(), holes_.end(), gaps.begin(), gaps.end(),
                        std::back_inserter(holes));
    holes_ = std::move(holes);
  }
  tail_open_ = false;
}

bool RtpStream::holes_step_by_frames(std::uint64_t samples_per_frame,
                                     std::uint32_t frames_per_packet) const noexcept {
  auto hole = holes_.begin();
  for (const PacketRun& run : runs_) {
    while (hole != holes_.end() && *hole < run.first) {
      ++hole;
    }
    if (hole == holes_.end()) {
      return true;
    }
    const std::uint32_t frames = run.frames != 0 ? run.frames : frames_per_packet;
    // As the delay trace steps over a gap.
    const auto per_packet = static_cast<std::int64_t>(std::uint64_t{frames} * samples_per_frame);
    if (*hole < run.end() && run.step != per_packet) {
      return false;
    }
  }
  return true;
}

void RtpStream::take_new_sample(const TimingSample& sample) {
  if (repeats_ > 0) {
    more();
  }
  pending_ = sample;
  pending_from_ns_ = previous_arrival_ns_ - first_arrival_ns_;
  pending_from_timestamp_ = previous_extended_;
  repeats_ = 1;
}

void RtpStream::make_buffer() { buffer_ = std::make_unique<JitterBuffer>(*clock_->jitter); }

StreamTiming& RtpStream::more() {
  if (timing_ == nullptr) {
    timing_ = std::make_unique<StreamTiming>();
  }
  if (repeats_ > 0) {
    timing_->note(pending_, repeats_, *clock_, pending_from_ns_, pending_from_timestamp_);
    repeats_ = 0;
  }
  return *timing_;
}

// A lone pending sample in a stream without a StreamTiming stays pending, which spares the
// allocation; timing() adds it to a copy.
void RtpStream::finish() {
  settle_tail();
  if (repeats_ > 1 || (repeats_ > 0 && timing_ != nullptr)) {
    more();
  }
}

const StreamTiming* RtpStream::timing(StreamTiming& scratch) const {
  if (repeats_ == 0) {
    return timing_.get();
  }
  scratch = timing_ != nullptr ? *timing_ : StreamTiming{};
  scratch.note(pending_, repeats_, *clock_, pending_from_ns_, pending_from_timestamp_);
  return &scratch;
}

bool RtpStream::add_next(std::uint16_t sequence, std::uint32_t timestamp, std::int64_t arrival_ns,
                         std::uint32_t frames, unsigned opus_samples) {
  const auto step = static_cast<std::int32_t>(timestamp - previous_raw_);
  if (step != trusted_step_ || previous_number_ != highest_ ||
      sequence != static_cast<std::uint16_t>(highest_ + 1) ||
      arrival_ns - highest_arrival_ns_ > 1'000'000'000 || frames != previous_frames_) {
    return false;
  }
  if (!tail_open_ || tail_ >= tail_room_ || previous_extended_ + step >= TIME_LIMIT) {
    return false;
  }
  const std::int64_t number = highest_ + 1;
  // The buffer sees the packet here, once: a late one goes on to the
  // general path, which stores it as late with this verdict.
  // (The stream's first packet made it where the clock has one.)
  if (buffer_ != nullptr) {
    const std::int64_t packet_lasts = lasts(frames, opus_samples);
    JitterBuffer::Verdict verdict =
        buffer_->arrive_next(step, arrival_ns - first_arrival_ns_, packet_lasts);
    if (verdict == JitterBuffer::Verdict::ask) [[unlikely]] {
      verdict = ask_buffer(number, previous_extended_ + step, arrival_ns, packet_lasts);
    }
    if (verdict == JitterBuffer::Verdict::late) {
      late_verdict_ = number;
      return false;
    }
  }
  ++tail_;
  ++arrivals_;
  ++received_;
  ++advances_;
  last_arrival_ns_ = std::max(arrival_ns, last_arrival_ns_);
  note_timing(number, previous_extended_ + step, arrival_ns);
  highest_ = number;
  highest_arrival_ns_ = arrival_ns;
  highest_raw_ = timestamp;
  previous_number_ = number;
  previous_raw_ = timestamp;
  previous_extended_ += step;
  previous_arrival_ns_ = arrival_ns;
  return true;
}

std::int64_t RtpStream::lasts(std::uint32_t frames, unsigned opus_samples) const noexcept {
  switch (payload_) {
    case PayloadKind::opus:
      return static_cast<std::int64_t>(std::uint64_t{opus_samples} * clock_->clock_rate /
                                       OPUS_CLOCK_RATE);
    case PayloadKind::generic:
      return 0;  // its frames are what its timestamps say
    default:
      return static_cast<std::int64_t>(std::uint64_t{frames} * clock_->samples_per_frame);
  }
}

JitterBuffer::Verdict RtpStream::ask_buffer(std::int64_t number, std::int64_t timestamp,
                                            std::int64_t arrival_ns, std::int64_t packet_lasts) {
  return buffer_->arrive(number, timestamp, clock_->clock_rate, arrival_ns - first_arrival_ns_,
                         false, std::max<std::int64_t>(trusted_step_, 0), packet_lasts)
             ? JitterBuffer::Verdict::late
             : JitterBuffer::Verdict::on_time;
}

// add_next counts packets in tail_ alone, so until this runs the last run ends too early. A run of
// one packet gets its step here: trusted_step_, the only one add_next accepts.
void RtpStream::settle_tail() noexcept {
  if (tail_ > 0) {
    PacketRun& last = runs_.back();
    if (last.count == 1) {
      last.step = trusted_step_;
    }
    last.count += tail_;
    tail_ = 0;
  }
}

void RtpStream::add(const RtpHeader& header, std::int64_t arrival_ns, const PacketFrames& frames,
                    bool next_first) {
  // A packet add_next already found late (from add_plain) goes on to the
  // general path, as add_next left it.
  if (next_first && arrivals_ != 0 && late_verdict_ == NO_VERDICT && !header.marker &&
      frames.count_known && !frames.unreadable && frames.damaged == nullptr &&
      add_next(header.sequence, header.timestamp, arrival_ns, frames.frames, frames.opus_samples)) {
    return;
  }
  settle_tail();
  add_checked(header, arrival_ns, frames);
  // Whether the last run takes the next packet at the trusted step, and
  // how many more it holds, for add_next.
  const PacketRun& last = runs_.back();
  tail_open_ = last.state == PacketRun::received && last.damaged == PacketRun::NO_DAMAGE &&
               last.frames == previous_frames_ && (last.count == 1 || last.step == trusted_step_);
  tail_room_ = UINT32_MAX - last.count;
}

void RtpStream::add_other(const RtpHeader& header, std::int64_t arrival_ns) {
  settle_tail();
  std::int64_t number = header.sequence;
  std::size_t at = 0;
  if (arrivals_ == 0 && other_packets_ == 0) {
    lowest_ = highest_ = previous_number_ = number;
    first_arrival_ns_ = last_arrival_ns_ = highest_arrival_ns_ = previous_arrival_ns_ = arrival_ns;
    previous_raw_ = highest_raw_ = header.timestamp;
    at = 0;
  } else {
    number = extend(header.sequence, arrival_ns);
    if (number > highest_ + MAX_JUMP || number < highest_ - MAX_JUMP || received(number, at)) {
      return;  // a stray, or a repeat (RFC 4733 sends an event's end three times)
    }
  }
  ++other_packets_;
  StreamTiming& timing = more();
  bool counted = false;
  for (StreamTiming::OtherType& type : timing.other_types) {
    if (type.packets == 0 || type.payload_type == header.payload_type) {
      type.payload_type = header.payload_type;
      ++type.packets;
      counted = true;
      break;
    }
  }
  timing.other_types_more += counted ? 0U : 1U;
  PacketRun packet;
  packet.first = number;
  packet.timestamp = previous_extended_;  // it carries no frames: placed with the audio before
  packet.frames = 0;
  packet.state = PacketRun::other;
  store(at, packet);
  tail_open_ = false;
  last_arrival_ns_ = std::max(arrival_ns, last_arrival_ns_);
  lowest_ = std::min(lowest_, number);
  if (number > highest_) {
    highest_ = number;
  }
}

void RtpStream::add_checked(const RtpHeader& header, std::int64_t arrival_ns,
                            const PacketFrames& frames) {
  const StreamClock& clock = *clock_;
  PacketRun packet;
  std::size_t at = 0;
  if (arrivals_ == 0 && other_packets_ > 0) {
    // The first audio after packets of other types: numbered among them.
    packet.first = extend(header.sequence, arrival_ns);
    if (received(packet.first, at)) {
      return;
    }
    lowest_ = std::min(lowest_, packet.first);
    highest_ = std::max(highest_, packet.first);
    previous_number_ = packet.first;
    highest_arrival_ns_ = previous_arrival_ns_ = arrival_ns;
    previous_raw_ = header.timestamp;
    previous_frames_ = frames.count_known ? frames.frames : 1;
  } else if (arrivals_ == 0) {
    packet.first = lowest_ = highest_ = previous_number_ = header.sequence;
    first_arrival_ns_ = last_arrival_ns_ = highest_arrival_ns_ = previous_arrival_ns_ = arrival_ns;
    previous_raw_ = header.timestamp;
    previous_frames_ = frames.count_known ? frames.frames : 1;
  } else {
    // The next number after the highest needs no search for its cycle.
    const bool next = previous_number_ == highest_ &&
                      header.sequence == static_cast<std::uint16_t>(highest_ + 1) &&
                      arrival_ns - highest_arrival_ns_ <= 1'000'000'000;
    const std::int64_t number = next ? highest_ + 1 : extend(header.sequence, arrival_ns);
    if (number > highest_ + MAX_JUMP) {
      if (!outage_borne_out(header.timestamp, arrival_ns)) {
        ++more().jumps;
        return;
      }
      ++more().outages;
    } else if (number < highest_ - MAX_JUMP) {
      ++more().jumps;
      return;
    }
    if (received(number, at)) {
      ++arrivals_;
      ++more().duplicates;  // counted once: the first copy stands
      return;
    }
    packet.first = number;
    packet.timestamp = checked_timestamp(header.timestamp, number, arrival_ns);
  }
  ++arrivals_;
  ++received_;
  last_arrival_ns_ = std::max(arrival_ns, last_arrival_ns_);

  packet.frames = frames.count_known ? frames.frames : previous_frames_;
  packet.marker = header.marker;
  // The buffer sees every packet received, in arrival order; an
  // unreadable one is erased whether it came in time or not.
  bool late = false;
  if (late_verdict_ == packet.first) {
    late = true;  // add_next's verdict on this packet
    late_verdict_ = NO_VERDICT;
  } else if (clock.jitter != nullptr) {
    late_verdict_ = NO_VERDICT;
    // The step it expects next: the one it trusts (0 while it trusts none).
    late = buffer().arrive(packet.first, packet.timestamp, clock.clock_rate,
                           arrival_ns - first_arrival_ns_, header.marker,
                           std::max<std::int64_t>(trusted_step_, 0),
                           lasts(packet.frames, frames.opus_samples));
  }
  if (frames.unreadable) {
    packet.state = PacketRun::unreadable;
    ++more().unreadable;
  } else if (late) {
    packet.state = PacketRun::late;
    ++late_;
  }
  if (frames.damaged != nullptr && !frames.damaged->empty()) {
    std::vector<std::uint8_t>& damage = more().damage;
    packet.damaged = static_cast<std::uint32_t>(damage.size());
    damage.insert(damage.end(), frames.damaged->begin(), frames.damaged->end());
    // The bits past the packet's frames are never read.
    damage.resize(packet.damaged + (std::uint64_t{packet.frames} + 7) / 8, 0);
    for (const std::uint8_t byte : *frames.damaged) {
      more().damaged_frames += static_cast<std::uint64_t>(__builtin_popcount(byte));
    }
  }
  store(at, packet);

  if (received_ > 1) {
    if (packet.first < highest_) {
      ++more().reordered;
    } else {
      ++advances_;
    }
    note_timing(packet.first, packet.timestamp, arrival_ns);
  }
  if (packet.first > highest_ || (received_ == 1 && other_packets_ == 0)) {
    highest_ = packet.first;
    highest_arrival_ns_ = arrival_ns;
    highest_raw_ = header.timestamp;
  }
  lowest_ = std::min(lowest_, packet.first);
  previous_number_ = packet.first;
  previous_raw_ = header.timestamp;
  previous_extended_ = packet.timestamp;
  previous_arrival_ns_ = arrival_ns;
  previous_frames_ = packet.frames;
}

}  // namespace quarnel::rtp

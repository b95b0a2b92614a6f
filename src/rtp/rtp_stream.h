// One RTP stream as a receiver sees it: its packets by extended sequence
// number, with what each carried and whether it came in time, and the
// counts a stream listing shows.
//
// Sequence numbers are extended across their 16-bit wrap (RFC 3550, A.1).
// The packets are kept as runs: packets that follow each other with the
// same timestamp step, frames and state are one run, and lost packets are
// the gaps between runs. So the memory follows what changes in a stream
// (losses, reorderings, late packets, changes of frames per packet or of
// timestamp step), not its length. A packet whose frames are marked
// damaged is a run of its own, with their bits beside it; a packet whose
// marker bit is set begins a run, so that the runs show the talk spurts.
//
// A sequence number more than MAX_JUMP ahead of the highest seen is taken
// as an outage only when the arrival times bear it out (its timestamp gap
// from the highest agrees with the time between their arrivals); otherwise,
// and for one that far behind, the packet is ignored and counted: a
// restarted sender or a stray packet, not thousands of losses.
//
// Timestamps are extended once, in arrival order, and checked against the
// arrival times: a step forward is trusted only when it is no more than
// the arrival gap plus TIMESTAMP_TOLERANCE_NS (or what the sequence
// numbers alone say), and a step backwards only as far as the sequence
// numbers go back. Any other step (a sender that re-based its timestamps,
// or a stray value) is counted, and the packet is placed where the
// sequence numbers and the frames before it say, as if its timestamp had
// advanced normally.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "rtp/jitter_buffer.h"
#include "rtp/rtp_header.h"
#include "rtp/stream_timing.h"
#include "rtp/udp_datagram.h"

namespace quarnel::rtp {

// How a stream's payloads are read. amr_auto: each packet in the AMR
// layout that fits it; opus: one Opus packet a datagram (rtp/opus_payload.h).
enum class PayloadKind : std::uint8_t { generic, amr, amr_be, amr_auto, opus };

struct SdpFormat;

struct StreamKey {
  Endpoint source;
  Endpoint destination;
  std::uint32_t ssrc = 0;

  friend auto operator<=>(const StreamKey&, const StreamKey&) = default;
  // Compared on every packet: word by word rather than through memcmp.
  friend bool operator==(const StreamKey& a, const StreamKey& b) noexcept {
    return a.ssrc == b.ssrc && same_endpoint(a.source, b.source) &&
           same_endpoint(a.destination, b.destination);
  }
};

// What one packet carries, as the payload option reads it.
struct PacketFrames {
  std::uint32_t frames = 1;   // 0: the stream's frames per packet, from its timestamps
  bool count_known = true;    // false: as many as the packet before
  bool unreadable = false;    // a table of contents that does not add up: all erased
  unsigned opus_samples = 0;  // Opus: the packet's 48 kHz samples from its TOC (0: unknown)
  // One bit a frame, set where the sender marked it damaged (Q = 0).
  const std::vector<std::uint8_t>* damaged = nullptr;
};

inline constexpr std::int64_t TIMESTAMP_TOLERANCE_NS = 1'000'000'000;

struct PacketRun {
  // other: packets of another payload type than the stream's audio,
  // which carry none of its frames.
  enum State : std::uint8_t { received, late, unreadable, other };
  static constexpr std::uint32_t NO_DAMAGE = UINT32_MAX;

  std::int64_t first = 0;             // the extended sequence number of its first packet
  std::int64_t timestamp = 0;         // the first packet's, extended, the stream's first packet's 0
  std::int64_t step = 0;              // from one packet's timestamp to the next
  std::uint32_t count = 1;            // packets
  std::uint32_t frames = 0;           // per packet; 0: the stream's frames per packet
  std::uint32_t damaged = NO_DAMAGE;  // the offset of the packet's damage bits, one packet
  State state = received;
  // The first packet's marker bit: it begins a talk spurt. A packet with
  // it set always begins a run.
  bool marker = false;

  [[nodiscard]] std::int64_t end() const noexcept {
    return first + static_cast<std::int64_t>(count);
  }
};

class RtpStream {
 public:
  static constexpr std::int64_t MAX_JUMP = 3000;

  // `key` and `clock` are kept by reference: they must live as long as
  // the stream (the table's map holds the key beside the stream, and the
  // table its clocks).
  RtpStream(const StreamKey& key, std::uint8_t payload_type, const StreamClock& clock)
      : key_(&key), clock_(&clock), payload_type_(payload_type) {}

  // With `next_first`, add_next is tried before the general checks.
  void add(const RtpHeader& header, std::int64_t arrival_ns, const PacketFrames& frames,
           bool next_first);

  // The clock its timestamps are read at, and the AMR codec its tables
  // of contents show (once one told it), which may set another clock.
  [[nodiscard]] const StreamClock& clock() const noexcept { return *clock_; }
  enum class Codec : std::uint8_t { unknown, amr, amr_wb };
  [[nodiscard]] Codec codec() const noexcept { return codec_; }
  void set_codec(Codec codec, const StreamClock& clock) noexcept {
    codec_ = codec;
    clock_ = &clock;
    if (buffer_ != nullptr) {
      buffer_->clock_changed();
    }
  }
  // How its payloads are read, and what the call's SDP said of its
  // payload type (null: nothing).
  [[nodiscard]] PayloadKind payload() const noexcept { return payload_; }
  [[nodiscard]] const SdpFormat* sdp() const noexcept { return sdp_; }
  // Settings from the call's SDP, before its first packet is added: the
  // payload reading, the audio's payload type, and `sdp`, which must live
  // as long as the stream.
  void set_reading(PayloadKind payload, std::uint8_t audio_type, const SdpFormat* sdp) noexcept {
    payload_ = payload;
    payload_type_ = audio_type;
    sdp_ = sdp;
  }

  // An SSRC that holds over packets whose sequence numbers advance: at
  // least two received, and no fewer advancing than ignored. Other UDP
  // read as RTP has a new SSRC or a far sequence number in nearly every
  // packet.
  [[nodiscard]] bool looks_like_rtp() const noexcept {
    return received_ >= 2 && advances_ >= jumps();
  }

  [[nodiscard]] const StreamKey& key() const noexcept { return *key_; }
  [[nodiscard]] std::uint8_t payload_type() const noexcept { return payload_type_; }
  [[nodiscard]] std::uint64_t arrivals() const noexcept { return arrivals_; }
  [[nodiscard]] std::uint64_t received() const noexcept { return received_; }
  [[nodiscard]] std::uint64_t lost() const noexcept {
    return runs_.empty()
               ? 0
               : static_cast<std::uint64_t>(highest_ - lowest_ + 1) - received_ - other_packets_;
  }
  // Packets of another payload type than its audio's.
  [[nodiscard]] std::uint64_t other_packets() const noexcept { return other_packets_; }
  // A packet of another payload type than the stream's audio (a telephone
  // event, comfort noise): its sequence number is not lost, and it is
  // counted by type, but it carries none of the stream's frames and
  // leaves its timing alone. A stream whose first packets are comfort
  // noise takes the first other type for its audio.
  void add_other(const RtpHeader& header, std::int64_t arrival_ns);
  // Whether a packet of `payload_type` is of the stream's audio.
  [[nodiscard]] bool is_audio(std::uint8_t payload_type) noexcept {
    if (received_ == 0 && payload_type_ == COMFORT_NOISE) {
      if (payload_type == COMFORT_NOISE) {
        return false;
      }
      payload_type_ = payload_type;
    }
    return payload_type == payload_type_;
  }
  // RFC 3389's static payload type.
  static constexpr std::uint8_t COMFORT_NOISE = 13;
  [[nodiscard]] std::uint64_t duplicates() const noexcept {
    return timing_ ? timing_->duplicates : 0;
  }
  [[nodiscard]] std::uint64_t reordered() const noexcept {
    return timing_ ? timing_->reordered : 0;
  }
  // Counted beside the timing, not in it: whether a packet was late
  // leaves the timing's sums as they are.
  [[nodiscard]] std::uint64_t late() const noexcept { return late_; }
  [[nodiscard]] std::uint64_t jumps() const noexcept { return timing_ ? timing_->jumps : 0; }
  [[nodiscard]] std::uint64_t outages() const noexcept { return timing_ ? timing_->outages : 0; }
  [[nodiscard]] std::uint64_t unreadable() const noexcept {
    return timing_ ? timing_->unreadable : 0;
  }
  [[nodiscard]] std::uint64_t damaged_frames() const noexcept {
    return timing_ ? timing_->damaged_frames : 0;
  }
  // Packets whose AMR table of contents was checked against both layouts.
  [[nodiscard]] std::uint64_t layout_checks() const noexcept {
    return timing_ ? timing_->amr_checked : 0;
  }
  // The jitter buffer's, when the clock has one and a packet came.
  [[nodiscard]] const JitterBuffer* jitter_buffer() const noexcept { return buffer_.get(); }
  [[nodiscard]] JitterBuffer* jitter_buffer() noexcept { return buffer_.get(); }
  [[nodiscard]] std::int64_t first_arrival_ns() const noexcept { return first_arrival_ns_; }
  [[nodiscard]] std::int64_t last_arrival_ns() const noexcept { return last_arrival_ns_; }
  // The extended timestamp of the packet that arrived last.
  [[nodiscard]] std::int64_t last_timestamp() const noexcept { return previous_extended_; }

  // In sequence order; the gaps between them are the lost packets, with
  // the holes(). Whole once finish() was called.
  [[nodiscard]] const std::vector<PacketRun>& runs() const noexcept { return runs_; }
  // Packets lost inside runs, sorted: a gap of at most MAX_HOLE packets
  // that a run's timestamps step through does not end the run. So an
  // isolated loss costs 8 bytes, not a run of 40.
  [[nodiscard]] const std::vector<std::int64_t>& holes() const noexcept { return holes_; }
  static constexpr std::int64_t MAX_HOLE = 4;
  // Whether frame `frame` of the run's packet is marked damaged.
  [[nodiscard]] bool is_damaged(const PacketRun& run, std::uint32_t frame) const noexcept {
    return run.damaged != PacketRun::NO_DAMAGE &&
           ((static_cast<unsigned>(timing_->damage[run.damaged + frame / 8]) >> (frame % 8)) &
            1U) != 0;
  }
  // What the stream's timing says: null until a second packet came, or a
  // first was ignored. A stream that kept its one sample aside has it
  // taken into `scratch`, which is then what is returned.
  [[nodiscard]] const StreamTiming* timing(StreamTiming& scratch) const;
  // The timing to count in: null until the stream's third packet, unless
  // its first or second was counted in it.
  [[nodiscard]] StreamTiming* tally() {
    return timing_ != nullptr || arrivals_ >= 2 ? &more() : nullptr;
  }
  // The samples kept aside taken into the timing, once every packet is
  // read; a stream with only one keeps it aside, and no timing.
  void finish();

  // The packet one sequence number after the highest, whose timestamp
  // takes the step trusted last and whose `frames` carry on the last run
  // as it is: the way nearly every packet comes, taken without the general
  // checks. False, with nothing changed, for any other packet; add()
  // takes those.
  // An Opus packet's `opus_samples` are its 48 kHz samples from its TOC.
  bool add_next(std::uint16_t sequence, std::uint32_t timestamp, std::int64_t arrival_ns,
                std::uint32_t frames, unsigned opus_samples = 0);

  // The offline bound knows its late packets only once every packet is
  // read: the packets of `numbers` (sorted) that were stored as received
  // in time are marked late, each a run of its own, the lost packets next
  // to it no longer holes of a run, as fill_hole leaves them.
  void mark_late(const std::vector<std::int64_t>& numbers);
  // Whether every run with holes steps its timestamps by its packets'
  // frames (`frames_per_packet` where a run's are the stream's): where
  // one does not, a hole and a gap between runs place a lost packet's
  // media time apart, so runs that differ only in holes against gaps may
  // trace differently.
  [[nodiscard]] bool holes_step_by_frames(std::uint64_t samples_per_frame,
                                          std::uint32_t frames_per_packet) const noexcept;

 private:
  [[nodiscard]] std::int64_t extend(std::uint16_t sequence, std::int64_t arrival_ns);
  [[nodiscard]] bool received(std::int64_t number, std::size_t& at) const noexcept;
  // Whether a packet far ahead of the highest, with `timestamp`, arrived
  // as long after it as its timestamp says: an outage, not a stray.
  [[nodiscard]] bool outage_borne_out(std::uint32_t timestamp,
                                      std::int64_t arrival_ns) const noexcept;
  [[nodiscard]] std::int64_t checked_timestamp(std::uint32_t timestamp, std::int64_t number,
                                               std::int64_t arrival_ns);
  void add_checked(const RtpHeader& header, std::int64_t arrival_ns, const PacketFrames& frames);
  // The packets of add_next counted in the last run.
  void settle_tail() noexcept;
  void store(std::size_t at, const PacketRun& packet);
  // Whether `number`, inside a run, is one of its holes.
  [[nodiscard]] bool is_hole(std::int64_t number) const noexcept {
    return !holes_.empty() && std::binary_search(holes_.begin(), holes_.end(), number);
  }
  // A packet into the hole of runs_[at] it fills.
  void fill_hole(std::size_t at, const PacketRun& packet);
  // Packet time, timestamp step, media speed and jitter, from the packet
  // before (previous_*) to this one. Packets mostly come at the same
  // spacing with the same step: a sample like the one before is only
  // counted, and the timing takes it and its count when another comes.
  void note_timing(std::int64_t number, std::int64_t timestamp, std::int64_t arrival_ns) {
    const TimingSample sample{arrival_ns - previous_arrival_ns_, timestamp - previous_extended_,
                              previous_frames_, number == previous_number_ + 1};
    if (repeats_ > 0 && sample == pending_ && repeats_ < UINT32_MAX) {
      ++repeats_;
      return;
    }
    take_new_sample(sample);
  }
  void take_new_sample(const TimingSample& sample);
  // The timing with every sample taken, made when first needed.
  StreamTiming& more();
  // The jitter buffer, made at the first packet.
  JitterBuffer& buffer() {
    if (buffer_ == nullptr) [[unlikely]] {
      make_buffer();
    }
    return *buffer_;
  }
  void make_buffer();
  // The packet add_next has, decided by the buffer's general path; out of
  // line, so that the fast path keeps its registers.
  // The ticks a packet of `frames` frames lasts, an Opus packet's from
  // its TOC; 0 where the payload does not say (generic).
  [[nodiscard]] std::int64_t lasts(std::uint32_t frames, unsigned opus_samples) const noexcept;
  [[gnu::noinline]] JitterBuffer::Verdict ask_buffer(std::int64_t number, std::int64_t timestamp,
                                                     std::int64_t arrival_ns,
                                                     std::int64_t packet_lasts);
  // The timing's statistics as the packets so far give them; null when no
  // sample came.
  const StreamTiming* settled() { return repeats_ > 0 ? &more() : timing_.get(); }

  // What nearly every packet reads and writes (add_next) first, together.
  const StreamKey* key_;
  const StreamClock* clock_;
  // The packet that arrived last: its number, timestamps and frames.
  std::int64_t previous_number_ = 0;
  std::int64_t highest_ = 0;  // the highest extended number received
  std::int64_t highest_arrival_ns_ = 0;
  std::uint32_t highest_raw_ = 0;  // the timestamp of the highest, as sent
  // The last timestamp step one packet on that the sequence numbers bore
  // out: the same step again needs no check.
  std::int64_t trusted_step_ = INT64_MIN;
  std::uint32_t previous_raw_ = 0;
  std::uint32_t previous_frames_ = 1;
  std::int64_t previous_extended_ = 0;
  std::int64_t previous_arrival_ns_ = 0;
  // The last sample of the timing, and how many times in a row it came,
  // not yet taken by timing_ (0: none).
  std::uint32_t repeats_ = 0;
  // The packet before the first of the repeats_: its arrival, counted
  // from the stream's first, and its extended timestamp.
  std::int64_t pending_from_ns_ = 0;
  std::int64_t pending_from_timestamp_ = 0;
  std::uint8_t payload_type_;
  Codec codec_ = Codec::unknown;
  PayloadKind payload_ = PayloadKind::generic;
  const SdpFormat* sdp_ = nullptr;
  bool tail_open_ = false;
  TimingSample pending_;
  std::uint64_t arrivals_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t advances_ = 0;
  std::uint64_t other_packets_ = 0;
  std::uint64_t late_ = 0;
  std::int64_t last_arrival_ns_ = 0;
  // Packets add_next put after the last run, not yet counted in it, and
  // how many more the run holds (tail_open_: whether it takes them).
  std::uint32_t tail_ = 0;
  std::uint32_t tail_room_ = 0;
  std::vector<PacketRun> runs_;
  std::vector<std::int64_t> holes_;
  std::unique_ptr<StreamTiming> timing_;
  std::unique_ptr<JitterBuffer> buffer_;
  // The packet add_next found late, for the general path to store as such.
  static constexpr std::int64_t NO_VERDICT = INT64_MIN;
  std::int64_t late_verdict_ = NO_VERDICT;
  std::int64_t lowest_ = 0;  // the lowest extended number received
  std::int64_t first_arrival_ns_ = 0;
};

}  // namespace quarnel::rtp

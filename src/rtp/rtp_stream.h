// One RTP stream as a receiver sees it: its packets by extended sequence
// number, with what each carried and whether it came in time, and the
// counts a stream listing shows.
//
// Sequence numbers are extended across their 16-bit wrap (RFC 3550, A.1)
// and kept in one array from the lowest to the highest seen, 8 bytes a
// packet, so the memory follows the stream's length, not the capture's.
// A number that jumps more than MAX_JUMP from the highest seen is ignored
// and counted: a restarted sender or a stray packet, not thousands of
// losses.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "rtp/rtp_header.h"
#include "rtp/udp_datagram.h"

namespace quarnel::rtp {

struct StreamKey {
  Endpoint source;
  Endpoint destination;
  std::uint32_t ssrc = 0;

  friend auto operator<=>(const StreamKey&, const StreamKey&) = default;
  friend bool operator==(const StreamKey&, const StreamKey&) = default;
};

// What one packet carries, as the payload option reads it.
struct PacketFrames {
  std::uint32_t frames = 1;
  bool count_known = true;  // false: as many as the packet before
  bool unreadable = false;  // a table of contents that does not add up: all erased
  const std::vector<std::uint16_t>* damaged = nullptr;  // frames marked Q = 0
};

// A receiver with a fixed playout delay: a packet due (by its timestamp,
// counted from the first packet's arrival) more than `delay_ns` before it
// arrives is late. No delay: every packet counts.
struct Playout {
  bool fixed_delay = false;
  std::int64_t delay_ns = 0;
  std::uint32_t clock_rate = 8000;
};

struct PacketRecord {
  enum State : std::uint8_t { missing, received, late, unreadable };
  std::uint32_t timestamp = 0;
  std::uint16_t frames = 0;
  State state = missing;
  bool count_known = true;
};

class RtpStream {
 public:
  static constexpr std::int64_t MAX_JUMP = 3000;

  RtpStream(const StreamKey& key, std::uint8_t payload_type)
      : key_(key), payload_type_(payload_type) {}

  void add(const RtpHeader& header, std::int64_t arrival_ns, const PacketFrames& frames,
           const Playout& playout);

  // Packets whose sequence numbers mostly advance by one: a UDP flow with
  // a steady SSRC is taken for RTP only when at least two packets came and
  // no more were lost than came. Other UDP read as RTP has a new SSRC or a
  // far sequence number in nearly every packet.
  [[nodiscard]] bool looks_like_rtp() const noexcept {
    return received_ >= 2 && lost() <= received_;
  }

  [[nodiscard]] const StreamKey& key() const noexcept { return key_; }
  [[nodiscard]] std::uint8_t payload_type() const noexcept { return payload_type_; }
  [[nodiscard]] std::uint64_t arrivals() const noexcept { return arrivals_; }
  [[nodiscard]] std::uint64_t received() const noexcept { return received_; }
  [[nodiscard]] std::uint64_t lost() const noexcept { return records_.size() - received_; }
  [[nodiscard]] std::uint64_t duplicates() const noexcept { return duplicates_; }
  [[nodiscard]] std::uint64_t reordered() const noexcept { return reordered_; }
  [[nodiscard]] std::uint64_t late() const noexcept { return late_; }
  [[nodiscard]] std::uint64_t jumps() const noexcept { return jumps_; }
  [[nodiscard]] std::uint64_t unreadable() const noexcept { return unreadable_; }
  [[nodiscard]] std::int64_t first_arrival_ns() const noexcept { return first_arrival_ns_; }
  [[nodiscard]] std::int64_t last_arrival_ns() const noexcept { return last_arrival_ns_; }

  // From the lowest sequence number to the highest, lost ones included.
  [[nodiscard]] const std::vector<PacketRecord>& records() const noexcept { return records_; }
  // The extended sequence number of records()[0].
  [[nodiscard]] std::int64_t base() const noexcept { return base_; }
  // The frames marked damaged: (extended sequence number, frame in the
  // packet), in the order they arrived.
  [[nodiscard]] const std::vector<std::pair<std::int64_t, std::uint16_t>>& damaged()
      const noexcept {
    return damaged_;
  }

 private:
  [[nodiscard]] std::int64_t extend(std::uint16_t sequence) const noexcept;

  StreamKey key_;
  std::uint8_t payload_type_;
  std::vector<PacketRecord> records_;
  std::vector<std::pair<std::int64_t, std::uint16_t>> damaged_;
  std::int64_t base_ = 0;     // the extended number of records_[0]
  std::int64_t highest_ = 0;  // the highest extended number seen
  std::uint64_t arrivals_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t duplicates_ = 0;
  std::uint64_t reordered_ = 0;
  std::uint64_t late_ = 0;
  std::uint64_t jumps_ = 0;
  std::uint64_t unreadable_ = 0;
  std::int64_t first_arrival_ns_ = 0;
  std::int64_t last_arrival_ns_ = 0;
  // Timestamps extended across their 32-bit wrap in arrival order, for
  // the playout: the first packet's is 0.
  std::uint32_t previous_timestamp_ = 0;
  std::int64_t arrival_timestamp_ = 0;
};

}  // namespace quarnel::rtp

// Flows that have sent one packet only, each kept in a few bytes until a
// second packet makes it a stream: most UDP in a capture is not RTP, and a
// hostile capture can hold millions of flows of one packet. The table is
// bounded: once full, a new flow takes the place of an older one, which
// is given up (and counted).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarnel::rtp {

// What a flow's first packet said, as the stream it becomes needs it.
struct FirstPacket {
  std::uint64_t flow = 0;  // the hash of the flow's key: never 0
  std::int64_t arrival_ns = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t frames = 0;
  std::uint16_t sequence = 0;
  std::uint8_t payload_type = 0;
  std::uint8_t damage = 0;  // the damage bits of its first 8 frames
  static constexpr std::uint8_t MARKER = 1;
  static constexpr std::uint8_t COUNT_KNOWN = 2;
  static constexpr std::uint8_t UNREADABLE = 4;
  static constexpr std::uint8_t OTHER_TYPE = 8;  // not the audio's payload type
  std::uint8_t flags = 0;
  std::uint8_t codec = 0;  // the AMR codec its table of contents told, if any
};

class CandidateFlows {
 public:
  // At most this many flows are held at once, 2 MiB of them: a stream's
  // second packet comes tens of milliseconds after its first, and no
  // capture brings that many new flows between them; a table that fits
  // the processor's cache keeps a capture of flows of one packet fast.
  static constexpr std::size_t MAX_FLOWS = std::size_t{1} << 16U;

  // The first packet of `flow`, taken out of the table, if it is there.
  [[nodiscard]] std::optional<FirstPacket> take(std::uint64_t flow) noexcept;
  // Holds a flow's first packet.
  void hold(const FirstPacket& packet);
  // Flows given up to make room, each with its first packet.
  [[nodiscard]] std::uint64_t given_up() const noexcept { return given_up_; }

 private:
  // Two flows a bucket, a bucket a cache line: a look-up costs at most
  // one miss.
  static constexpr std::size_t WAYS = 2;
  struct alignas(64) Bucket : std::array<FirstPacket, WAYS> {};
  [[nodiscard]] Bucket& bucket_of(std::uint64_t flow) noexcept {
    return buckets_[static_cast<std::size_t>(flow >> 7U) & (buckets_.size() - 1)];
  }

 public:
  // Starts fetching the bucket of `flow` into the cache, for a look-up
  // soon after.
  void prefetch(std::uint64_t flow) const noexcept {
    if (!buckets_.empty()) {
      __builtin_prefetch(&buckets_[static_cast<std::size_t>(flow >> 7U) & (buckets_.size() - 1)]);
    }
  }

 private:
  void grow();

  std::vector<Bucket> buckets_;
  std::size_t held_ = 0;
  std::uint64_t given_up_ = 0;
  std::uint8_t next_victim_ = 0;
};

}  // namespace quarnel::rtp

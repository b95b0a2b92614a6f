#include "rtp/candidate_flows.h"

namespace quarnel::rtp {

std::optional<FirstPacket> CandidateFlows::take(std::uint64_t flow) noexcept {
  if (buckets_.empty()) {
    return std::nullopt;
  }
  for (FirstPacket& held : bucket_of(flow)) {
    if (held.flow == flow) {
      const FirstPacket packet = held;
      held.flow = 0;
      --held_;
      return packet;
    }
  }
  return std::nullopt;
}

void CandidateFlows::hold(const FirstPacket& packet) {
  // Doubled while three quarters full, up to the bound: a capture of a
  // few streams holds a few kilobytes.
  if (buckets_.empty() ||
      (held_ * 4 >= buckets_.size() * WAYS * 3 && buckets_.size() * WAYS < MAX_FLOWS)) {
    grow();
  }
  for (;;) {
    for (FirstPacket& slot : bucket_of(packet.flow)) {
      if (slot.flow == 0) {
        slot = packet;
        ++held_;
        return;
      }
    }
    if (buckets_.size() * WAYS >= MAX_FLOWS) {
      break;
    }
    grow();  // a full bucket in a table that may still grow
  }
  // Full at the bound: an older flow makes room, in turn across the ways.
  bucket_of(packet.flow)[next_victim_] = packet;
  next_victim_ = static_cast<std::uint8_t>((next_victim_ + 1) % WAYS);
  ++given_up_;
}

void CandidateFlows::grow() {
  std::vector<Bucket> old = std::move(buckets_);
  buckets_.assign(old.empty() ? 512 : old.size() * 2, Bucket{});
  held_ = 0;
  for (const Bucket& bucket : old) {
    for (const FirstPacket& packet : bucket) {
      if (packet.flow != 0) {
        for (FirstPacket& slot : bucket_of(packet.flow)) {
          if (slot.flow == 0) {
            slot = packet;
            ++held_;
            break;
          }
        }
      }
    }
  }
}

}  // namespace quarnel::rtp

#include "rtp/stream_frames.h"

#include <algorithm>
#include <vector>

namespace quarnel::rtp {

namespace {

// Runs of frames to `put`, counted.
class FrameRuns {
 public:
  explicit FrameRuns(const std::function<void(bool, std::uint64_t)>& put) : put_(put) {}
  void add(bool erased, std::uint64_t count) {
    if (count == 0) {
      return;
    }
    put_(erased, count);
    tally_.frames += count;
    tally_.erased += erased ? count : 0;
  }
  [[nodiscard]] FrameTally tally() const noexcept { return tally_; }

 private:
  const std::function<void(bool, std::uint64_t)>& put_;
  FrameTally tally_;
};

// Floor division: a timestamp before the first packet's gives a slot
// before 0.
std::int64_t slot_of(std::int64_t offset, std::uint64_t samples_per_frame) noexcept {
  const auto per = static_cast<std::int64_t>(samples_per_frame);
  return offset >= 0 ? offset / per : -((-offset + per - 1) / per);
}

}  // namespace

FrameTally walk_frames(const RtpStream& stream, std::uint64_t samples_per_frame,
                       const std::function<void(bool erased, std::uint64_t count)>& put) {
  FrameRuns runs(put);
  const std::vector<PacketRecord>& records = stream.records();
  std::vector<std::pair<std::int64_t, std::uint16_t>> damaged = stream.damaged();
  std::sort(damaged.begin(), damaged.end());
  auto next_damaged = damaged.begin();

  std::int64_t next_slot = 0;  // the first slot not yet written
  std::int64_t timestamp = 0;  // the packet's, extended, relative to the first
  std::uint32_t previous_raw = 0;
  std::uint64_t previous_frames = 0;
  std::uint64_t missing = 0;  // lost packets since the last received
  bool first = true;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const PacketRecord& record = records[i];
    if (record.state == PacketRecord::missing) {
      ++missing;
      continue;
    }
    if (first) {
      previous_raw = record.timestamp;
      previous_frames = record.frames;
    }
    timestamp += static_cast<std::int32_t>(record.timestamp - previous_raw);
    previous_raw = record.timestamp;
    const std::uint64_t frames = record.count_known ? record.frames : previous_frames;
    const std::int64_t slot = slot_of(timestamp, samples_per_frame);
    first = false;

    if (slot > next_slot) {
      // Lost packets first, right after the last packet received; whatever
      // the timestamps leave over is silence.
      const auto room = static_cast<std::uint64_t>(slot - next_slot);
      const std::uint64_t lost = std::min(room, missing * previous_frames);
      runs.add(true, lost);
      runs.add(false, room - lost);
      next_slot = slot;
    }
    missing = 0;

    // The packet's own frames, from its slot, past any a packet before
    // already wrote.
    const std::int64_t number = stream.base() + static_cast<std::int64_t>(i);
    const bool all_erased = record.state != PacketRecord::received;
    for (std::uint64_t frame = 0; frame < frames;) {
      while (next_damaged != damaged.end() && next_damaged->first < number) {
        ++next_damaged;
      }
      // The next damaged frame of this packet, or its end.
      std::uint64_t until = frames;
      if (next_damaged != damaged.end() && next_damaged->first == number) {
        until = std::max<std::uint64_t>(frame, next_damaged->second);
        until = std::min(until, frames);
      }
      const std::int64_t first_slot = slot + static_cast<std::int64_t>(frame);
      const std::int64_t end_slot = slot + static_cast<std::int64_t>(until);
      if (end_slot > next_slot) {
        runs.add(all_erased,
                 static_cast<std::uint64_t>(end_slot - std::max(first_slot, next_slot)));
        next_slot = end_slot;
      }
      frame = until;
      if (frame < frames) {  // the damaged frame itself
        if (slot + static_cast<std::int64_t>(frame) >= next_slot) {
          runs.add(true, 1);
          next_slot = slot + static_cast<std::int64_t>(frame) + 1;
        }
        ++frame;
        ++next_damaged;
      }
    }
    previous_frames = frames;
  }
  return runs.tally();
}

}  // namespace quarnel::rtp

#include "rtp/stream_frames.h"

#include <algorithm>
#include <cmath>

namespace quarnel::rtp {

namespace {

// Writes the stream's frame slots to `put` in order, each slot once: a
// packet's frames that a packet before already covered are skipped.
class SlotWriter {
 public:
  SlotWriter(const std::function<void(FrameKind, std::uint64_t)>& put, std::int64_t first_slot)
      : put_(put), next_slot_(first_slot) {}

  // Frames from `slot` on; those before next_slot() are already written.
  void add(std::int64_t slot, bool erased, std::uint64_t count) {
    put_from(slot, erased ? FrameKind::erased : FrameKind::received, count);
  }
  // Up to `slot`, `lost` frames erased: right after the frames written
  // (the end of the talk spurt before), then silence; or, `before`,
  // silence and then the erased frames right before `slot` (the start of
  // the spurt that follows).
  void fill_to(std::int64_t slot, std::uint64_t lost, bool before) {
    if (slot <= next_slot_) {
      return;
    }
    const auto room = static_cast<std::uint64_t>(slot - next_slot_);
    lost = std::min(room, lost);
    if (before) {
      put_from(next_slot_, FrameKind::silence, room - lost);
      put_from(next_slot_, FrameKind::erased, lost);
    } else {
      put_from(next_slot_, FrameKind::erased, lost);
      put_from(next_slot_, FrameKind::silence, room - lost);
    }
  }
  // `lost` frames erased right after the frames written, short of `slot`.
  void erase_next(std::int64_t slot, std::uint64_t lost) {
    if (slot > next_slot_) {
      put_from(next_slot_, FrameKind::erased,
               std::min(static_cast<std::uint64_t>(slot - next_slot_), lost));
    }
  }
  [[nodiscard]] std::int64_t next_slot() const noexcept { return next_slot_; }

 private:
  void put_from(std::int64_t slot, FrameKind kind, std::uint64_t count) {
    const std::int64_t end = slot + static_cast<std::int64_t>(count);
    if (end <= next_slot_) {
      return;
    }
    put_(kind, static_cast<std::uint64_t>(end - std::max(slot, next_slot_)));
    next_slot_ = end;
  }

  const std::function<void(FrameKind, std::uint64_t)>& put_;
  std::int64_t next_slot_;
};

// Floor division: a timestamp before the first packet's gives a slot
// before 0.
std::int64_t slot_of(std::int64_t timestamp, std::uint64_t samples_per_frame) noexcept {
  const auto per = static_cast<std::int64_t>(samples_per_frame);
  return timestamp >= 0 ? timestamp / per : -((-timestamp + per - 1) / per);
}

}  // namespace

std::uint32_t frames_from_timestamps(const RtpStream& stream, std::uint64_t samples_per_frame) {
  StreamTiming scratch;
  const StreamTiming* timing = stream.timing(scratch);
  if (timing == nullptr || timing->step.value() <= 0) {
    return 1;
  }
  const double frames = std::round(static_cast<double>(timing->step.value()) /
                                   static_cast<double>(samples_per_frame));
  return frames < 1 ? 1 : frames > 1e6 ? 1'000'000 : static_cast<std::uint32_t>(frames);
}

void walk_frames(const RtpStream& stream, std::uint64_t samples_per_frame,
                 std::uint32_t frames_per_packet,
                 const std::function<void(FrameKind kind, std::uint64_t count)>& put) {
  const std::vector<PacketRun>& runs = stream.runs();
  if (runs.empty()) {
    return;
  }
  SlotWriter out(put, slot_of(runs.front().timestamp, samples_per_frame));
  std::int64_t expected = runs.front().first;  // the number after the last received
  std::uint64_t previous_frames = 0;
  const auto per = static_cast<std::int64_t>(samples_per_frame);
  // Packets lost before packets of another payload type, still to place:
  // they came before those packets, so they end the audio before them.
  std::uint64_t pending_lost = 0;
  const std::vector<std::int64_t>& holes = stream.holes();
  std::size_t hole = 0;  // the first of them not behind the packet read
  for (const PacketRun& run : runs) {
    if (run.state == PacketRun::other) {
      // No frames of the stream's audio: what they stand for is silence.
      // Their timestamps may run at another clock (telephone events at
      // 8000 Hz beside AMR-WB), so the packets lost before them are placed
      // when the audio after tells how much room there is.
      pending_lost += static_cast<std::uint64_t>(run.first - expected);
      expected = run.end();
      continue;
    }
    const std::uint64_t frames = run.frames != 0 ? run.frames : frames_per_packet;
    const bool erased = run.state != PacketRun::received;
    for (std::uint32_t k = 0; k < run.count;) {
      const std::int64_t number = run.first + k;
      // A packet lost inside the run is placed by the packet after it, as
      // one between runs is.
      while (hole < holes.size() && holes[hole] < number) {
        ++hole;
      }
      if (hole < holes.size() && holes[hole] == number) {
        ++k;
        continue;
      }
      const std::int64_t timestamp = run.timestamp + static_cast<std::int64_t>(k) * run.step;
      const std::int64_t slot = slot_of(timestamp, samples_per_frame);
      // Lost packets before one whose marker is clear belong to its talk
      // spurt and sit right before it; before one whose marker is set,
      // they end the spurt before and sit right after its last packet.
      // Whatever the timestamps leave over is silence.
      const bool first_of_run = k == 0;
      out.erase_next(slot, pending_lost * previous_frames);
      pending_lost = 0;
      out.fill_to(slot, static_cast<std::uint64_t>(number - expected) * previous_frames,
                  !(first_of_run && run.marker));
      expected = number + 1;
      previous_frames = frames;
      if (run.damaged == PacketRun::NO_DAMAGE) {
        out.add(slot, erased, frames);
      } else {
        for (std::uint32_t frame = 0; frame < frames;) {
          const bool damaged = stream.is_damaged(run, frame);
          std::uint32_t end = frame + 1;
          while (end < frames && stream.is_damaged(run, end) == damaged) {
            ++end;
          }
          out.add(slot + frame, erased || damaged, end - frame);
          frame = end;
        }
      }
      ++k;
      // The rest of a run whose packets follow each other frame for frame,
      // all at once.
      // all at once, up to the next packet lost inside it.
      if (k < run.count && run.step == static_cast<std::int64_t>(frames) * per &&
          out.next_slot() == slot + static_cast<std::int64_t>(frames)) {
        std::int64_t end = run.end();
        if (hole < holes.size() && holes[hole] < end) {
          end = holes[hole];
        }
        const auto rest = static_cast<std::uint64_t>(end - (run.first + k));
        out.add(out.next_slot(), erased, rest * frames);
        expected = end;
        k = static_cast<std::uint32_t>(end - run.first);
      }
    }
  }
}

}  // namespace quarnel::rtp

#include "rtp/rtp_stream.h"

namespace quarnel::rtp {

std::int64_t RtpStream::extend(std::uint16_t sequence) const noexcept {
  // The number with these low 16 bits nearest the highest seen.
  constexpr std::int64_t CYCLE = 65536;
  const std::int64_t candidate = (highest_ & ~(CYCLE - 1)) | sequence;
  if (candidate - highest_ > CYCLE / 2) {
    return candidate - CYCLE;
  }
  if (highest_ - candidate > CYCLE / 2) {
    return candidate + CYCLE;
  }
  return candidate;
}

void RtpStream::add(const RtpHeader& header, std::int64_t arrival_ns, const PacketFrames& frames,
                    const Playout& playout) {
  std::int64_t number = header.sequence;
  if (arrivals_ == 0) {
    base_ = highest_ = number;
    first_arrival_ns_ = last_arrival_ns_ = arrival_ns;
    previous_timestamp_ = header.timestamp;
    records_.resize(1);
  } else {
    number = extend(header.sequence);
    if (number > highest_ + MAX_JUMP || number < highest_ - MAX_JUMP) {
      ++jumps_;
      return;
    }
    arrival_timestamp_ += static_cast<std::int32_t>(header.timestamp - previous_timestamp_);
    previous_timestamp_ = header.timestamp;
  }
  ++arrivals_;
  last_arrival_ns_ = arrival_ns > last_arrival_ns_ ? arrival_ns : last_arrival_ns_;

  if (number < base_) {
    records_.insert(records_.begin(), static_cast<std::size_t>(base_ - number), PacketRecord{});
    base_ = number;
  } else if (number - base_ >= static_cast<std::int64_t>(records_.size())) {
    records_.resize(static_cast<std::size_t>(number - base_ + 1));
  }
  PacketRecord& record = records_[static_cast<std::size_t>(number - base_)];
  if (record.state != PacketRecord::missing) {
    ++duplicates_;  // counted once: the first copy stands
    return;
  }
  if (number < highest_) {
    ++reordered_;
  }
  highest_ = number > highest_ ? number : highest_;
  ++received_;

  record.timestamp = header.timestamp;
  record.frames = static_cast<std::uint16_t>(frames.frames < 0xFFFF ? frames.frames : 0xFFFF);
  record.count_known = frames.count_known;
  record.state = PacketRecord::received;
  if (frames.unreadable) {
    record.state = PacketRecord::unreadable;
    ++unreadable_;
  } else if (playout.fixed_delay) {
    // Due at the first arrival plus the media time since the first packet.
    const std::int64_t due_ns =
        first_arrival_ns_ + arrival_timestamp_ * 1'000'000'000 / std::int64_t{playout.clock_rate};
    if (arrival_ns - due_ns > playout.delay_ns) {
      record.state = PacketRecord::late;
      ++late_;
    }
  }
  if (frames.damaged != nullptr) {
    for (const std::uint16_t frame : *frames.damaged) {
      damaged_.emplace_back(number, frame);
    }
  }
}

}  // namespace quarnel::rtp

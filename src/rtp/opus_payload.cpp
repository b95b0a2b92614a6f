#include "rtp/opus_payload.h"

#include "formats/opus_packet.h"

namespace quarnel::rtp {

unsigned opus_payload_samples(const unsigned char* payload, std::size_t captured,
                              std::size_t length) noexcept {
  if (length == 0 || captured == 0) {
    return 0;  // an empty packet: lost (RFC 6716, 3.4, rule R1)
  }
  if (captured >= length) {
    const OpusPacketShape shape = read_opus_packet(payload, length, false);
    return shape.valid ? shape.samples() : 0;
  }
  // Cut short: the TOC byte, and the frame count of a code 3 packet.
  const unsigned code = payload[0] & 3U;
  unsigned frames = code == 0 ? 1 : 2;
  if (code == 3) {
    if (captured < 2) {
      return 0;
    }
    frames = payload[1] & 0x3FU;
  }
  const unsigned samples = frames * opus_frame_samples(payload[0]);
  return frames == 0 || samples > OPUS_MAX_PACKET_SAMPLES ? 0 : samples;
}

void OpusPacketTimes::add(unsigned samples) noexcept {
  constexpr unsigned MS = OPUS_CLOCK_RATE / 1000;
  switch (samples) {
    case 10 * MS:
      seen |= 1U;
      break;
    case 20 * MS:
      seen |= 2U;
      break;
    case 40 * MS:
      seen |= 4U;
      break;
    case 60 * MS:
      seen |= 8U;
      break;
    default:
      seen |= samples != 0 ? 16U : 0U;
      break;
  }
}

std::string OpusPacketTimes::text() const {
  static constexpr const char* NAMES[] = {"10", "20", "40", "60", "other"};
  std::string text;
  for (unsigned bit = 0; bit < 5; ++bit) {
    if ((seen >> bit & 1U) != 0) {
      text.append(text.empty() ? "" : ",").append(NAMES[bit]);
    }
  }
  return text;
}

void walk_packets(const RtpStream& stream,
                  const std::function<void(FrameKind kind, std::uint64_t count)>& put) {
  const std::vector<PacketRun>& runs = stream.runs();
  const std::vector<std::int64_t>& holes = stream.holes();
  std::size_t hole = 0;
  std::int64_t expected = runs.empty() ? 0 : runs.front().first;
  for (const PacketRun& run : runs) {
    if (run.first > expected) {
      put(FrameKind::erased, static_cast<std::uint64_t>(run.first - expected));
    }
    expected = run.end();
    if (run.state == PacketRun::other) {
      continue;
    }
    const FrameKind kind =
        run.state == PacketRun::received ? FrameKind::received : FrameKind::erased;
    // The packets lost inside the run split it.
    std::int64_t from = run.first;
    while (hole < holes.size() && holes[hole] < run.end()) {
      const std::int64_t lost = holes[hole++];
      if (lost < from) {
        continue;
      }
      if (lost > from) {
        put(kind, static_cast<std::uint64_t>(lost - from));
      }
      put(FrameKind::erased, 1);
      from = lost + 1;
    }
    if (run.end() > from) {
      put(kind, static_cast<std::uint64_t>(run.end() - from));
    }
  }
}

}  // namespace quarnel::rtp

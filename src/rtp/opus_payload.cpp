#include "rtp/opus_payload.h"

#include <iterator>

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

namespace {

// A 2.5 ms step at 48 kHz, and the times calls use, in steps.
constexpr unsigned STEP_SAMPLES = OPUS_CLOCK_RATE / 400;
constexpr unsigned MAX_STEPS = 48;
constexpr unsigned CALL_STEPS[] = {4, 8, 16, 24};
constexpr const char* CALL_NAMES[] = {"10", "20", "40", "60"};

constexpr std::uint64_t bit_of(unsigned steps) noexcept { return std::uint64_t{1} << (steps - 1); }

}  // namespace

void OpusPacketTimes::add(unsigned samples) noexcept {
  if (samples == 0) {
    return;
  }
  // Any duration that is not a whole number of steps up to 120 ms (which
  // opus_payload_samples does not give) is still listed, as "other".
  const bool whole = samples % STEP_SAMPLES == 0 && samples / STEP_SAMPLES <= MAX_STEPS;
  seen |= whole ? bit_of(samples / STEP_SAMPLES) : bit_of(64);
}

std::string OpusPacketTimes::text() const {
  std::string text;
  std::uint64_t others = seen;
  for (std::size_t i = 0; i < std::size(CALL_STEPS); ++i) {
    if ((seen & bit_of(CALL_STEPS[i])) != 0) {
      text.append(text.empty() ? "" : ",").append(CALL_NAMES[i]);
      others &= ~bit_of(CALL_STEPS[i]);
    }
  }
  if (others != 0) {
    text.append(text.empty() ? "" : ",").append("other");
  }
  return text;
}

std::string OpusPacketTimes::json() const {
  std::string json = "[";
  for (unsigned steps = 1; steps <= MAX_STEPS; ++steps) {
    if ((seen & bit_of(steps)) != 0) {
      json.append(json.size() > 1 ? ", " : "")
          .append(std::to_string(steps * 5 / 2))
          .append(steps % 2 != 0 ? ".5" : "");
    }
  }
  return json + "]";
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

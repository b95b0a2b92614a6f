#include "rtp/stream_checks.h"

#include <cmath>
#include <cstdlib>

#include "cli/messages.h"
#include "numbers/figures.h"
#include "rtp/call_sdp.h"
#include "rtp/stream_frames.h"
#include "rtp/stream_list.h"

namespace quarnel::rtp {

namespace {

// Only a count of exactly 1 takes the singular: 1 gives "1 packet", 3 gives "3 packets".
std::string plural(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string ssrc_of(const RtpStream& stream) { return "SSRC " + format_ssrc(stream.key().ssrc); }

// The fewest packets a clock rate or a frame duration is judged on.
constexpr std::uint64_t ENOUGH_PACKETS = 10;

}  // namespace

void warn_about_capture(const std::string& name, const CaptureCounts& counts,
                        const RtpStream* stream) {
  if (counts.cut_short_record > 0) {
    cli::warning(name + ": record " + std::to_string(counts.cut_short_record) +
                 " is cut short; the capture ends there");
  }
  if (counts.fragments > 0) {
    cli::warning(name + ": " + plural(counts.fragments, "IP fragment", "IP fragments") +
                 " skipped: fragmented datagrams are not reassembled");
  }
  if (counts.cut_short > 0) {
    cli::warning(name + ": " + plural(counts.cut_short, "packet", "packets") +
                 " cut short by the capture's snap length, " + std::to_string(counts.unusable) +
                 " of them too short to read their RTP header");
  }
  if (counts.flows_given_up > 0) {
    cli::warning(name + ": " + plural(counts.flows_given_up, "flow", "flows") +
                 " of one packet given up, to bound the memory of such flows (at most " +
                 std::to_string(CandidateFlows::MAX_FLOWS) +
                 " at once); a stream whose first packet was among them lacks it");
  }
  if (counts.sdp_dropped > 0) {
    cli::warning(name + ": " +
                 plural(counts.sdp_dropped, "SDP media section", "SDP media sections") +
                 " past the first " + std::to_string(CallSettings::MAX_MEDIA) +
                 " not kept; their streams are read by the options alone");
  }
  if (counts.too_deep > 0) {
    cli::warning(name + ": " + plural(counts.too_deep, "IPv6 packet", "IPv6 packets") +
                 " not read: more than " + std::to_string(MAX_IPV6_HEADERS) +
                 " extension headers before the UDP header");
  }
  if (stream == nullptr) {
    return;
  }
  warn_about_sdp(*stream);
  if (stream->jumps() > 0) {
    cli::warning(ssrc_of(*stream) + ": " + plural(stream->jumps(), "packet", "packets") +
                 " ignored: a sequence number more than " + std::to_string(RtpStream::MAX_JUMP) +
                 " away from the stream's, which the arrival times do not bear out");
  }
  if (stream->outages() > 0) {
    cli::warning(ssrc_of(*stream) + ": " + plural(stream->outages(), "outage", "outages") +
                 " of more than " + std::to_string(RtpStream::MAX_JUMP) +
                 " packets, borne out by the arrival times; their packets are lost");
  }
  StreamTiming scratch;
  if (const StreamTiming* timing = stream->timing(scratch);
      timing != nullptr && timing->disagreements > 0) {
    cli::warning(ssrc_of(*stream) + ": " +
                 plural(timing->disagreements, "timestamp step", "timestamp steps") +
                 " that the arrival times do not bear out, the first at sequence number " +
                 std::to_string(timing->first_disagreement) +
                 "; there the frames follow the sequence numbers");
  }
  if (stream->other_packets() > 0) {
    // An Opus pattern has a word a packet of the audio, so these take none;
    // in frame slots, the slots they cover are silence.
    cli::warning(ssrc_of(*stream) + ": " + plural(stream->other_packets(), "packet", "packets") +
                 " of other payload types than its audio's " +
                 std::to_string(stream->payload_type()) + " (type:packets " +
                 other_types_text(*stream) + "), such as telephone events or comfort noise: " +
                 (stream->payload() == PayloadKind::opus
                      ? "not read as Opus packets; they take no word of the pattern"
                      : "not read as frames; the frames they stand for are silence"));
  }
  if (stream->unreadable() > 0) {
    cli::warning(ssrc_of(*stream) + ": " + plural(stream->unreadable(), "packet", "packets") +
                 " with a table of contents that does not fit the payload; their frames are "
                 "erased");
  }
}

void warn_about_sdp(const RtpStream& stream) {
  StreamTiming scratch;
  const StreamTiming* timing = stream.timing(scratch);
  const SdpFormat* sdp = stream.sdp();
  if (sdp == nullptr || timing == nullptr || timing->timeline.count() < ENOUGH_PACKETS ||
      sdp->clock_rate == 0) {
    return;
  }
  const std::uint64_t rate = likely_clock_rate(*timing, stream.clock());
  if (rate > 0 && std::abs(static_cast<double>(rate) - sdp->clock_rate) > sdp->clock_rate * 0.05) {
    cli::warning(ssrc_of(stream) + ": its SDP says " + sdp->describe() +
                 ", but its timestamps run at " + std::to_string(rate) +
                 " Hz against the arrival times");
  }
  // A packet time a clear factor from the SDP's.
  const double packet_ms = timing->spacing_ns.value() / 1e6;
  if (sdp->ptime_ms > 0 && timing->spacing_ns.count() >= ENOUGH_PACKETS &&
      (packet_ms >= sdp->ptime_ms * CLEAR_FACTOR || packet_ms <= sdp->ptime_ms / CLEAR_FACTOR)) {
    cli::warning(ssrc_of(stream) + ": its SDP says " + sdp->describe() + ", but its packets come " +
                 format_fixed(packet_ms, 1) + " ms apart");
  }
}

std::string check_settings(const RtpStream& stream, const ReadSettings& settings,
                           bool frames_per_packet_given) {
  StreamTiming scratch;
  const StreamTiming* timing = stream.timing(scratch);
  if (timing == nullptr) {
    return "";
  }
  const bool named_octet = stream.payload() == PayloadKind::amr;
  if (named_octet || stream.payload() == PayloadKind::amr_be) {
    const std::uint64_t named =
        named_octet ? timing->amr_fits_octet_aligned : timing->amr_fits_bandwidth_efficient;
    const std::uint64_t other =
        named_octet ? timing->amr_fits_bandwidth_efficient : timing->amr_fits_octet_aligned;
    if (timing->amr_checked > 0 && named * 2 <= timing->amr_checked &&
        other * 2 > timing->amr_checked) {
      return ssrc_of(stream) + ": " + std::to_string(other) + " of its " +
             std::to_string(timing->amr_checked) + " packets fit the " +
             (named_octet ? "bandwidth-efficient" : "octet-aligned") + " AMR layout and " +
             std::to_string(named) + " the " +
             (named_octet ? "octet-aligned" : "bandwidth-efficient") + " one: use --payload " +
             (named_octet ? "amr-be" : "amr") + " (or amr-auto)";
    }
  }
  const StreamClock& clock = stream.clock();
  const std::int64_t step = timing->step.value();
  const auto per = static_cast<std::int64_t>(clock.samples_per_frame);
  // An Opus packet lasts as long as its TOC says, not a number of frames,
  // so only the clock is checked: the jitter buffer's media time runs on it.
  const bool opus = stream.payload() == PayloadKind::opus;
  if (!opus && step > 0 && timing->step.share() * 2 > timing->step.total()) {
    if (step % per != 0) {
      cli::warning(ssrc_of(stream) + ": its timestamps step by " + std::to_string(step) +
                   " ticks, not a whole number of frames of " + std::to_string(per) +
                   " ticks; check --frame-ms and --clock-rate");
    } else if (frames_per_packet_given && stream.payload() == PayloadKind::generic &&
               step / per != settings.frames_per_packet) {
      cli::warning(ssrc_of(stream) + ": --frames-per-packet " +
                   std::to_string(settings.frames_per_packet) +
                   " disagrees with the timestamps of most of its packets, which step by " +
                   std::to_string(step / per) + " frames (--frames-per-packet " +
                   std::to_string(step / per) + ")");
    }
  }
  // Frames from the payload that last a clear factor longer or shorter than
  // the time between the packets that carry them: the frame duration.
  if (stream.payload() != PayloadKind::generic && !opus &&
      timing->frames_checked >= ENOUGH_PACKETS &&
      (timing->frames_long * 2 > timing->frames_checked ||
       timing->frames_short * 2 > timing->frames_checked)) {
    char given[32];
    char likely[32];
    std::snprintf(given, sizeof given, "%g", static_cast<double>(per) * 1e3 / clock.clock_rate);
    std::snprintf(
        likely, sizeof likely, "%g",
        std::round(timing->frames_gap_ns / static_cast<double>(timing->frames_sum) / 1e5) / 10);
    cli::warning(ssrc_of(stream) + ": its packets' frames last " +
                 (timing->frames_long * 2 > timing->frames_checked ? "longer" : "shorter") +
                 " than the time between them at --frame-ms " + given +
                 "; its frames are likely --frame-ms " + likely);
  }
  // Over the whole stream: the least-squares slope of its timestamps on
  // its arrival times.
  const double factor = timing->media_speed(clock);
  if (timing->timeline.count() >= ENOUGH_PACKETS &&
      (factor >= CLEAR_FACTOR || (factor > 0 && factor <= 1 / CLEAR_FACTOR))) {
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.2f", factor);
    const std::uint64_t likely = likely_clock_rate(*timing, clock);
    // Opus runs on 48 kHz whatever its packets last (RFC 7587), and is read
    // a word a packet only as Opus.
    const bool opus_clock = likely == 48000 && stream.payload() == PayloadKind::generic;
    cli::warning(ssrc_of(stream) + ": its timestamps run at " + figure +
                 " times the arrival times at --clock-rate " + std::to_string(clock.clock_rate) +
                 (likely > 0 ? "; its clock is likely --clock-rate " + std::to_string(likely)
                             : std::string("; no RTP clock runs so fast")) +
                 (opus_clock ? " (an Opus stream: --payload opus)" : ""));
  }
  return "";
}

}  // namespace quarnel::rtp

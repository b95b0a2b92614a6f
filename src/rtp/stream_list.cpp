#include "rtp/stream_list.h"

#include <cinttypes>
#include <ctime>
#include <optional>
#include <string>

#include "numbers/figures.h"
#include "rtp/call_sdp.h"
#include "rtp/stream_frames.h"

namespace quarnel::rtp {

namespace {

constexpr ReportForm TEXT = ReportForm::text;
constexpr ReportForm JSON = ReportForm::json;

// The difference is taken in whole nanoseconds before the conversion: a time since 1970 has more
// digits than a double holds exactly.
double seconds_between(std::int64_t from_ns, std::int64_t to_ns) {
  return static_cast<double>(to_ns - from_ns) / 1e9;
}

}  // namespace

// Padded to eight digits, so each SSRC is 10 characters wide, as the table's column expects: 48879
// gives 0x0000beef.
std::string format_ssrc(std::uint32_t ssrc) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIx32, ssrc);
  return text;
}

// UTC with six decimals, 27 characters for a four-digit year, which is the width of the table's
// time columns. Digits below a microsecond are cut off, not rounded.
std::string format_time(std::int64_t ns) {
  std::int64_t seconds = ns / 1'000'000'000;
  std::int64_t rest = ns % 1'000'000'000;
  // Division truncates towards zero, so a time before 1970 leaves a negative rest. Borrowing a
  // second keeps the fraction positive: -1 ns becomes second -1 and rest 999,999,999, printed as
  // 23:59:59.999999 on the day before.
  if (rest < 0) {
    rest += 1'000'000'000;
    --seconds;
  }
  const auto whole = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
  char text[48];
  std::snprintf(text, sizeof text, "%s.%06" PRId64 "Z", date, rest / 1000);
  return text;
}

namespace {

// The columns that the timing gives, as text: none where it cannot tell.
struct TimingColumns {
  std::optional<std::string> packet_ms;
  std::optional<std::string> frames;
  std::optional<std::string> clock_rate;
  std::optional<std::string> jitter_ms;
};

TimingColumns timing_columns(const RtpStream& stream) {
  const StreamClock& clock = stream.clock();
  TimingColumns columns;
  StreamTiming scratch;
  const StreamTiming* timing = stream.timing(scratch);
  if (timing == nullptr) {
    return columns;
  }
  if (timing->spacing_ns.known()) {
    columns.packet_ms = format_fixed(timing->spacing_ns.value() / 1e6, 1);
  }
  if (timing->step.value() > 0) {
    columns.frames = std::to_string(frames_from_timestamps(stream, clock.samples_per_frame));
  }
  if (const std::uint64_t rate = likely_clock_rate(*timing, clock); rate > 0) {
    columns.clock_rate = std::to_string(rate);
  }
  columns.jitter_ms = format_fixed(timing->jitter_ns / 1e6, 2);
  return columns;
}

}  // namespace

std::string other_types_text(const RtpStream& stream) {
  StreamTiming scratch;
  const StreamTiming* timing = stream.timing(scratch);
  std::string text;
  if (timing == nullptr || stream.other_packets() == 0) {
    return text;
  }
  for (const StreamTiming::OtherType& type : timing->other_types) {
    if (type.packets > 0) {
      text.append(text.empty() ? "" : ",")
          .append(std::to_string(type.payload_type))
          .append(":")
          .append(std::to_string(type.packets));
    }
  }
  if (timing->other_types_more > 0) {
    text.append(",+").append(std::to_string(timing->other_types_more));
  }
  return text;
}

namespace {

// The same as a JSON object: {"101": 12, "13": 3}, the further types'
// packets under "more".
std::string other_types_json(const RtpStream& stream) {
  StreamTiming scratch;
  const StreamTiming* timing = stream.timing(scratch);
  std::string json = "{";
  if (timing != nullptr && stream.other_packets() > 0) {
    for (const StreamTiming::OtherType& type : timing->other_types) {
      if (type.packets > 0) {
        json.append(json.size() > 1 ? ", \"" : "\"")
            .append(std::to_string(type.payload_type))
            .append("\": ")
            .append(std::to_string(type.packets));
      }
    }
    if (timing->other_types_more > 0) {
      json.append(", \"more\": ").append(std::to_string(timing->other_types_more));
    }
  }
  return json + "}";
}

// ", \"opus_packet_ms\": [20, 60]" for an Opus stream ([] where no
// packet's TOC could be read), nothing for any other.
std::string opus_times_json(const RtpStream& stream, const StreamTable& table) {
  if (stream.payload() != PayloadKind::opus) {
    return "";
  }
  const OpusPacketTimes* times = table.opus_times(stream);
  return std::string(", \"opus_packet_ms\": ") + (times != nullptr ? times->json() : "[]");
}

}  // namespace

void print_stream_table(std::FILE* out, const std::vector<const RtpStream*>& streams) {
  int source_width = 6;
  int destination_width = 11;
  for (const RtpStream* stream : streams) {
    source_width =
        std::max(source_width, static_cast<int>(format_endpoint(stream->key().source).size()));
    destination_width = std::max(
        destination_width, static_cast<int>(format_endpoint(stream->key().destination).size()));
  }
  std::fprintf(out,
               "%-10s  %-*s  %-*s  %3s  %8s  %6s  %10s  %9s  %9s  %6s  %6s  %9s  %-27s  %-27s  "
               "%-12s  %-11s  %s\n",
               "SSRC", source_width, "source", destination_width, "destination", "PT", "packets",
               "lost", "duplicates", "reordered", "packet ms", "frames", "clock", "jitter ms",
               "first", "last", "duration", "other types", "SDP");
  for (const RtpStream* stream : streams) {
    const TimingColumns timing = timing_columns(*stream);
    const std::string other = other_types_text(*stream);
    std::fprintf(
        out,
        "%-10s  %-*s  %-*s  %3u  %8" PRIu64 "  %6" PRIu64 "  %10" PRIu64 "  %9" PRIu64
        "  %9s  %6s  %6s  %9s  %-27s  %-27s  %-12s  %-11s  %s\n",
        format_ssrc(stream->key().ssrc).c_str(), source_width,
        format_endpoint(stream->key().source).c_str(), destination_width,
        format_endpoint(stream->key().destination).c_str(), stream->payload_type(),
        stream->received(), stream->lost(), stream->duplicates(), stream->reordered(),
        format_text(timing.packet_ms, TEXT).c_str(), format_text(timing.frames, TEXT).c_str(),
        format_text(timing.clock_rate, TEXT).c_str(), format_text(timing.jitter_ms, TEXT).c_str(),
        format_time(stream->first_arrival_ns()).c_str(),
        format_time(stream->last_arrival_ns()).c_str(),
        (format_fixed(seconds_between(stream->first_arrival_ns(), stream->last_arrival_ns()), 6) +
         " s")
            .c_str(),
        other.empty() ? "-" : other.c_str(),
        stream->sdp() != nullptr ? stream->sdp()->describe().c_str() : "-");
  }
}

void print_stream_json(std::FILE* out, const std::vector<const RtpStream*>& streams,
                       const StreamTable& table) {
  std::fputs("[", out);
  const char* separator = "";
  for (const RtpStream* stream : streams) {
    const TimingColumns timing = timing_columns(*stream);
    // Addresses, numbers and times only: nothing in them needs escaping.
    std::fprintf(
        out,
        "%s{\"ssrc\": \"%s\", \"source\": \"%s\", \"destination\": \"%s\", "
        "\"payload_type\": %u, \"packets\": %" PRIu64 ", \"lost\": %" PRIu64
        ", \"duplicates\": %" PRIu64 ", \"reordered\": %" PRIu64
        ", \"packet_ms\": %s, \"frames_per_packet\": %s, \"clock_rate\": %s"
        ", \"jitter_ms\": %s, \"first\": \"%s\", \"last\": \"%s\", "
        "\"duration_seconds\": %.6f, \"other_payload_types\": %s, \"sdp\": %s%s}",
        separator, format_ssrc(stream->key().ssrc).c_str(),
        format_endpoint(stream->key().source).c_str(),
        format_endpoint(stream->key().destination).c_str(), stream->payload_type(),
        stream->received(), stream->lost(), stream->duplicates(), stream->reordered(),
        format_text(timing.packet_ms, JSON).c_str(), format_text(timing.frames, JSON).c_str(),
        format_text(timing.clock_rate, JSON).c_str(), format_text(timing.jitter_ms, JSON).c_str(),
        format_time(stream->first_arrival_ns()).c_str(),
        format_time(stream->last_arrival_ns()).c_str(),
        seconds_between(stream->first_arrival_ns(), stream->last_arrival_ns()),
        other_types_json(*stream).c_str(),
        stream->sdp() != nullptr ? json_string(stream->sdp()->describe()).c_str() : "null",
        opus_times_json(*stream, table).c_str());
    separator = ", ";
  }
  std::fputs("]\n", out);
}

}  // namespace quarnel::rtp

#include "rtp/rtp_settings.h"

#include <charconv>
#include <string_view>

#include "cli/numbers.h"

namespace quarnel::rtp {

namespace {

constexpr std::uint64_t MAX_FRAMES_PER_PACKET = 1000;

std::string quoted(const char* text) {
  std::string result = "'";
  result += text;
  result += '\'';
  return result;
}

// "0x1234ABCD", "0X..." or decimal.
std::optional<std::uint32_t> parse_ssrc(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || text[0] == '-' ||
      text[0] == '+') {
    return std::nullopt;
  }
  return value;
}

std::string read_payload(const RtpArgs& args, RtpSettings& settings) {
  const std::string_view payload = args.payload == nullptr ? "generic" : args.payload;
  if (payload == "generic") {
    settings.read.payload = PayloadKind::generic;
  } else if (payload == "amr") {
    settings.read.payload = PayloadKind::amr;
  } else if (payload == "amr-be") {
    settings.read.payload = PayloadKind::amr_be;
  } else {
    return "unknown payload " + quoted(args.payload) + "; payloads are generic, amr, amr-be";
  }
  if (args.frames_per_packet != nullptr) {
    if (settings.read.payload != PayloadKind::generic) {
      return "--frames-per-packet goes with --payload generic: an AMR payload says how many "
             "frames each packet holds";
    }
    const std::optional<std::uint64_t> frames = parse_count(args.frames_per_packet);
    if (!frames || *frames == 0 || *frames > MAX_FRAMES_PER_PACKET) {
      return "--frames-per-packet takes a whole number from 1 to " +
             std::to_string(MAX_FRAMES_PER_PACKET) + ", not " + quoted(args.frames_per_packet);
    }
    settings.read.frames_per_packet = static_cast<std::uint32_t>(*frames);
  }
  return "";
}

// A frame must be a whole number of timestamp ticks.
std::string read_timing(const RtpArgs& args, RtpSettings& settings) {
  const char* clock_text = args.clock_rate == nullptr ? "8000" : args.clock_rate;
  const std::optional<std::uint64_t> clock = parse_count(clock_text);
  if (!clock || *clock == 0 || *clock > UINT32_MAX) {
    return "--clock-rate takes a whole number of hertz from 1 to 4294967295, not " +
           quoted(clock_text);
  }
  settings.read.playout.clock_rate = static_cast<std::uint32_t>(*clock);
  const char* frame_text = args.frame_ms == nullptr ? "20" : args.frame_ms;
  const std::optional<Decimal> frame_ms = parse_decimal(frame_text, 6);
  if (!frame_ms || frame_ms->numerator == 0) {
    return "--frame-ms takes a duration in milliseconds above 0, not " + quoted(frame_text);
  }
  // samples = clock x ms / 1000, exactly.
  const Uint128 ticks = Uint128{*clock} * frame_ms->numerator;
  const Uint128 per = Uint128{frame_ms->denominator} * 1000;
  if (ticks % per != 0) {
    return "a frame of " + std::string(frame_text) + " ms at " + clock_text +
           " Hz is not a whole number of timestamp ticks";
  }
  settings.samples_per_frame = static_cast<std::uint64_t>(ticks / per);
  if (args.playout_delay != nullptr) {
    const std::optional<Decimal> delay = parse_decimal(args.playout_delay, 6);
    const Uint128 delay_ns = delay ? Uint128{delay->numerator} * 1'000'000 / delay->denominator : 0;
    if (!delay || delay_ns > Uint128{INT64_MAX} / 2) {
      return "--playout-delay takes a duration in milliseconds, not " + quoted(args.playout_delay);
    }
    settings.read.playout.fixed_delay = true;
    settings.read.playout.delay_ns = static_cast<std::int64_t>(delay_ns);
  }
  return "";
}

}  // namespace

std::string read_rtp_settings(const RtpArgs& args, RtpSettings& settings) {
  settings.list = args.list;
  settings.json = args.json;
  settings.quiet = args.quiet;
  if (args.json && !args.list) {
    return "--json goes with --list";
  }
  if (args.port != nullptr) {
    const std::optional<std::uint64_t> port = parse_count(args.port);
    if (!port || *port == 0 || *port > 65535) {
      return "--port takes a port number from 1 to 65535, not " + quoted(args.port);
    }
    settings.read.port = static_cast<std::uint16_t>(*port);
  }
  if (args.ssrc != nullptr) {
    settings.read.ssrc = parse_ssrc(args.ssrc);
    if (!settings.read.ssrc) {
      return "--ssrc takes a 32-bit SSRC, in hex as 0x... or in decimal, not " + quoted(args.ssrc);
    }
  }
  if (std::string mistake = read_payload(args, settings); !mistake.empty()) {
    return mistake;
  }
  if (std::string mistake = read_timing(args, settings); !mistake.empty()) {
    return mistake;
  }
  if (args.frames != nullptr) {
    const std::optional<std::uint64_t> frames = parse_count(args.frames);
    if (!frames) {
      return "--frames takes a whole number, not " + quoted(args.frames);
    }
    settings.frames = *frames;
  }
  if (args.format != nullptr) {
    const std::optional<PatternFormat> format = parse_pattern_format(args.format);
    if (!format) {
      return "unknown format " + quoted(args.format) + "; formats are " + PATTERN_FORMAT_NAMES;
    }
    settings.format = *format;
  }
  return "";
}

}  // namespace quarnel::rtp

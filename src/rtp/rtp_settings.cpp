#include "rtp/rtp_settings.h"

#include <charconv>
#include <string_view>

#include "cli/messages.h"
#include "numbers/clock_ticks.h"
#include "numbers/fraction.h"
#include "rtp/opus_payload.h"

namespace quarnel::rtp {

namespace {

// "0x1234ABCD", "0X..." or decimal.
std::optional<std::uint32_t> parse_ssrc(std::string_view text) {
  int base = 10;
  // std::from_chars takes no 0x prefix, so it is removed here. "0x" alone keeps base 10 and is
  // refused below, because parsing stops at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Parsing stops at the first character that is no digit, so "12ab" ends short of the text and is
  // refused; a value over 32 bits sets the error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || text[0] == '-' ||
      text[0] == '+') {
    return std::nullopt;
  }
  return value;
}

std::string read_payload(RtpSettings& settings) {
  settings.read.payload = settings.payload.value_or(PayloadKind::generic);
  settings.read.payload_given = settings.payload.has_value();
  if (settings.read.payload == PayloadKind::generic) {
    settings.read.frames_per_packet = 0;  // as the timestamps say, unless given
  }
  if (settings.frames_per_packet) {
    if (settings.read.payload != PayloadKind::generic) {
      return "--frames-per-packet goes with --payload generic: an AMR payload says how many "
             "frames each packet holds, and an Opus stream takes one word a packet";
    }
    settings.read.frames_per_packet = static_cast<std::uint32_t>(*settings.frames_per_packet);
  }
  return "";
}

// --playout-delay MS is --jitter-buffer fixed:MS.
std::string read_buffer(RtpSettings& settings) {
  JitterSettings& jitter = settings.jitter;
  if (settings.playout_delay && settings.jitter_buffer) {
    return "--playout-delay MS is --jitter-buffer fixed:MS: give one of them";
  }
  if (settings.playout_delay) {
    const Fraction delay = *settings.playout_delay;
    const Uint128 delay_ns = Uint128{delay.numerator} * 1'000'000 / delay.denominator;
    if (delay_ns > Uint128{INT64_MAX} / 2) {
      return "--playout-delay takes a duration in milliseconds, not " +
             cli::quoted(format_fraction(delay.numerator, delay.denominator));
    }
    jitter.kind = BufferKind::fixed;
    jitter.delay_ns = static_cast<std::int64_t>(delay_ns);
    jitter.name = "fixed:" + format_fraction(delay.numerator, delay.denominator);
  } else if (settings.jitter_buffer) {
    if (std::string mistake = parse_jitter_buffer(*settings.jitter_buffer, jitter);
        !mistake.empty()) {
      return mistake;
    }
  } else {
    if (settings.adapt_every || settings.delay_trace) {
      return std::string(settings.adapt_every ? "--adapt-every" : "--delay-trace") +
             " goes with --jitter-buffer (or --playout-delay)";
    }
    return "";
  }
  if (settings.adapt_every) {
    const Fraction every = *settings.adapt_every;
    const Uint128 every_ns = Uint128{every.numerator} * 1'000'000'000 / every.denominator;
    if (every_ns == 0 || every_ns > Uint128{INT64_MAX} / 4) {
      return "--adapt-every takes a duration in seconds of at least a nanosecond, not " +
             cli::quoted(format_fraction(every.numerator, every.denominator));
    }
    if (jitter.kind == BufferKind::fixed || jitter.kind == BufferKind::bounded) {
      return "--adapt-every goes with an adaptive or quantile jitter buffer";
    }
    jitter.adapt_every_ns = static_cast<std::int64_t>(every_ns);
  }
  jitter.trace = settings.delay_trace.has_value();
  settings.read.clock.jitter = &jitter;
  return "";
}

// A frame must be a whole number of timestamp ticks.
std::string read_timing(RtpSettings& settings) {
  StreamClock& clock = settings.read.clock;
  settings.read.clock_given = settings.clock_rate.has_value();
  const bool opus = settings.read.payload == PayloadKind::opus;
  clock.clock_rate = static_cast<std::uint32_t>(
      settings.clock_rate.value_or(opus ? OPUS_CLOCK_RATE : AMR_CLOCK_RATE));
  const Fraction frame_ms = settings.frame_ms;
  const std::optional<Uint128> ticks = whole_ticks(frame_ms, clock.clock_rate);
  if (!ticks) {
    return "a frame of " + format_fraction(frame_ms.numerator, frame_ms.denominator) + " ms at " +
           std::to_string(clock.clock_rate) + " Hz is not a whole number of timestamp ticks";
  }
  if (*ticks > MAX_SAMPLES_PER_FRAME) {
    return "a frame of " + format_fraction(frame_ms.numerator, frame_ms.denominator) + " ms at " +
           std::to_string(clock.clock_rate) + " Hz is more than " +
           std::to_string(MAX_SAMPLES_PER_FRAME) + " timestamp ticks";
  }
  clock.samples_per_frame = static_cast<std::uint64_t>(*ticks);
  if (std::string mistake = read_buffer(settings); !mistake.empty()) {
    return mistake;
  }
  settings.read.wideband_clock = clock;
  if (!settings.read.clock_given && !opus) {
    // A whole number of ticks at 8000 Hz is one at twice the rate too.
    settings.read.wideband_clock.clock_rate = AMR_WB_CLOCK_RATE;
    settings.read.wideband_clock.samples_per_frame = clock.samples_per_frame * 2;
  }
  return "";
}

}  // namespace

std::string read_rtp_settings(RtpSettings& settings) {
  if (settings.json && !settings.list && !settings.jitter_buffer) {
    return "--json goes with --list, or with --jitter-buffer for its figures";
  }
  if (settings.port) {
    settings.read.port = static_cast<std::uint16_t>(*settings.port);
  }
  if (settings.ssrc) {
    settings.read.ssrc = parse_ssrc(*settings.ssrc);
    if (!settings.read.ssrc) {
      return "--ssrc takes a 32-bit SSRC, in hex as 0x... or in decimal, not " +
             cli::quoted(*settings.ssrc);
    }
  }
  if (std::string mistake = read_payload(settings); !mistake.empty()) {
    return mistake;
  }
  if (std::string mistake = read_timing(settings); !mistake.empty()) {
    return mistake;
  }
  return "";
}

}  // namespace quarnel::rtp

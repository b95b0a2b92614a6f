// The options of quarnel-pattern rtp, read and checked: each mistake has
// its message, and a run starts only with settings that make sense.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/pattern_format.h"
#include "numbers/fraction.h"
#include "rtp/jitter_buffer.h"
#include "rtp/stream_table.h"

namespace quarnel::rtp {

// rtp's settings: the options as given (a std::optional is empty where one
// was not), then what read_rtp_settings makes of them.
struct RtpSettings {
  bool list = false;
  bool json = false;
  bool quiet = false;
  std::optional<std::uint64_t> port;
  std::optional<std::string_view> ssrc;
  std::optional<PayloadKind> payload;
  std::optional<std::uint64_t> frames_per_packet;
  std::optional<std::uint64_t> clock_rate;
  Fraction frame_ms;
  std::optional<Fraction> playout_delay;
  std::optional<std::string_view> jitter_buffer;
  std::optional<Fraction> adapt_every;  // seconds
  std::optional<std::string_view> delay_trace;
  std::optional<std::uint64_t> frames;
  std::optional<std::string_view> sdp;  // a file
  PatternFormat format = PatternFormat::g192;

  ReadSettings read;  // the stream table's, made by read_rtp_settings
  // The buffer of --jitter-buffer or --playout-delay, which the clocks of
  // `read` point to: the settings must not move once read.
  JitterSettings jitter;
};

// The payloads' names, in the order of PayloadKind.
inline constexpr std::string_view PAYLOAD_NAMES[] = {"generic", "amr", "amr-be", "amr-auto",
                                                     "opus"};
// A frame of more timestamp ticks than this is no setting of a real codec.
inline constexpr std::uint64_t MAX_SAMPLES_PER_FRAME = std::uint64_t{1} << 32U;

inline constexpr std::uint64_t ALL_SLOTS = UINT64_MAX;
// The RTP clocks of AMR and AMR-WB (RFC 4867, section 8.1).
inline constexpr std::uint32_t AMR_CLOCK_RATE = 8000;
inline constexpr std::uint32_t AMR_WB_CLOCK_RATE = 16000;

// The mistake's message, or "" with `settings.read` made.
[[nodiscard]] std::string read_rtp_settings(RtpSettings& settings);

}  // namespace quarnel::rtp

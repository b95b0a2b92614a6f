// The options of quarnel-pattern rtp, read and checked: each mistake has
// its message, and a run starts only with settings that make sense.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/pattern_format.h"
#include "numbers/fraction.h"
#include "rtp/stream_table.h"

namespace quarnel::rtp {

// The options as given: a std::optional is empty where one was not.
struct RtpOptions {
  bool list = false;
  bool json = false;
  bool quiet = false;
  std::optional<std::uint64_t> port;
  std::optional<std::string_view> ssrc;
  PayloadKind payload = PayloadKind::generic;
  std::optional<std::uint64_t> frames_per_packet;
  std::optional<std::uint64_t> clock_rate;
  Fraction frame_ms;
  std::optional<Fraction> playout_delay;
  std::optional<std::uint64_t> frames;
  PatternFormat format = PatternFormat::g192;
};

// The payloads' names, in the order of PayloadKind.
inline constexpr std::string_view PAYLOAD_NAMES[] = {"generic", "amr", "amr-be", "amr-auto"};
// A frame of more timestamp ticks than this is no setting of a real codec.
inline constexpr std::uint64_t MAX_SAMPLES_PER_FRAME = std::uint64_t{1} << 32U;

inline constexpr std::uint64_t ALL_SLOTS = UINT64_MAX;
// The RTP clocks of AMR and AMR-WB (RFC 4867, section 8.1).
inline constexpr std::uint32_t AMR_CLOCK_RATE = 8000;
inline constexpr std::uint32_t AMR_WB_CLOCK_RATE = 16000;

struct RtpSettings {
  ReadSettings read;
  std::uint64_t frames = ALL_SLOTS;  // pad or cut to this many
  PatternFormat format = PatternFormat::g192;
  bool list = false;
  bool json = false;
  bool quiet = false;
  bool frames_per_packet_given = false;
};

// The mistake's message, or "" with `settings` filled in.
[[nodiscard]] std::string read_rtp_settings(const RtpOptions& args, RtpSettings& settings);

}  // namespace quarnel::rtp

// The options of quarnel-pattern rtp, read and checked: each mistake has
// its message, and a run starts only with settings that make sense.
#pragma once

#include <cstdint>
#include <string>

#include "formats/pattern_format.h"
#include "rtp/stream_table.h"

namespace quarnel::rtp {

// The options as given; nullptr where one was not.
struct RtpArgs {
  bool list = false;
  bool json = false;
  bool quiet = false;
  const char* port = nullptr;
  const char* ssrc = nullptr;
  const char* payload = nullptr;
  const char* frames_per_packet = nullptr;
  const char* clock_rate = nullptr;
  const char* frame_ms = nullptr;
  const char* playout_delay = nullptr;
  const char* frames = nullptr;
  const char* format = nullptr;
};

inline constexpr std::uint64_t ALL_SLOTS = UINT64_MAX;

struct RtpSettings {
  ReadSettings read;
  std::uint64_t samples_per_frame = 160;
  std::uint64_t frames = ALL_SLOTS;  // pad or cut to this many
  PatternFormat format = PatternFormat::g192;
  bool list = false;
  bool json = false;
  bool quiet = false;
};

// The mistake's message, or "" with `settings` filled in.
[[nodiscard]] std::string read_rtp_settings(const RtpArgs& args, RtpSettings& settings);

}  // namespace quarnel::rtp

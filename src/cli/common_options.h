// Rows that several subcommands' option tables share, written once so that
// each option means the same, reads the same and says the same everywhere.
#pragma once

#include <cstdint>
#include <string_view>

#include "cli/option_table.h"
#include "formats/pattern_format.h"

namespace quarnel::cli {

// --format F: the form of the patterns a subcommand reads or writes, into
// a PatternFormat member.
template <auto member>
constexpr Option<SettingsOf<member>> pattern_format_option(const char* help) {
  return {{.name = "format",
           .kind = OptionKind::choice,
           .value_name = "F",
           .help = help,
           .default_value = "g192",
           .choices = PATTERN_FORMATS,
           .noun = "format"},
          choice_member<member>};
}

// -q, --quiet: no report line.
template <typename Settings>
constexpr Option<Settings> quiet_option(bool Settings::*member) {
  return {{.name = "quiet", .short_name = 'q', .help = "no report line on standard error"}, member};
}

// --json: the report as one JSON object.
template <typename Settings>
constexpr Option<Settings> json_option(bool Settings::*member) {
  return {{.name = "json", .help = "one JSON object instead of the table"}, member};
}

// --gmin G: the minimum gap of the RFC 3611 burst and gap metrics, in
// stats and compare alike.
template <typename Settings>
constexpr Option<Settings> gmin_option(std::uint64_t Settings::*member) {
  return {{.name = "gmin",
           .kind = OptionKind::count,
           .value_name = "G",
           .help = "the VoIP metrics' minimum gap: G received frames end a burst",
           .default_value = "16",
           .range = {1, UINT64_MAX},
           .unit = "frames"},
          member};
}

// --frame-ms MS: the duration of a frame, above 0 milliseconds, 20 unless
// given; into a Fraction, a double, or a Defaulted<Fraction> where it goes
// only with another option. The settings are named, as the member may be a
// library's settings' that the subcommand's extend:
//   cli::frame_ms_option<PlotOptions>(&PlotOptions::frame_ms, "...")
template <typename Settings>
constexpr Option<Settings> frame_ms_option(OptionTarget<Settings> member, const char* help) {
  return {{.name = "frame-ms",
           .kind = OptionKind::milliseconds,
           .value_name = "MS",
           .help = help,
           .default_value = "20"},
          member};
}

// The most frames one packet may carry, for every --frames-per-packet.
inline constexpr std::uint64_t MAX_FRAMES_PER_PACKET = 1000;

}  // namespace quarnel::cli

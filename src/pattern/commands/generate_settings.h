// generate's settings: the options as given and what they make, with every
// check of what a user asked for and the message that says what is wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/option_table.h"
#include "formats/pattern_format.h"
#include "io/file_descriptor.h"
#include "pattern/commands/model_options.h"
#include "pattern/models/model_settings.h"

namespace quarnel {

// generate's settings: the options as given (a std::optional is empty
// where one was not), then what read_settings makes of them.
// The model's options and --seed are those of model_options.h.
struct GenerateSettings : ModelOptions {
  std::optional<std::uint64_t> frames;
  std::optional<Fraction> duration;  // seconds
  cli::Defaulted<Fraction> frame_ms;
  std::uint64_t frames_per_packet = 1;
  std::uint64_t lead_in = 0;
  std::uint64_t lead_out = 0;
  std::optional<std::string_view> like;
  PatternFormat format = PatternFormat::g192;
  bool quiet = false;

  // Made by read_settings.
  ModelSettings model;
  std::uint64_t length = 0;  // frames in the pattern
  // The frames the model covers, [model_from, model_to): past the lead-in
  // and before the lead-out, in whole packets counted from frame 0.
  std::uint64_t model_from = 0;
  std::uint64_t model_to = 0;
  io::FileDescriptor like_input;  // --like's pattern, kept open so OUTPUT cannot be it
};

// What read_settings found.
struct SettingsCheck {
  std::string mistake;  // a usage error; empty when the settings are good
  bool failed = false;  // --like's pattern could not be read (reported)
};

// Checks the options of `settings` and makes the rest of it from them,
// reading and fitting --like's pattern.
SettingsCheck read_settings(GenerateSettings& settings);

}  // namespace quarnel

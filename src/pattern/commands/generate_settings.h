// generate's options, as given, and the settings they make: every check of
// what a user asked for, with the message that says what is wrong.
#pragma once

#include <cstdint>
#include <string>

#include "formats/pattern_format.h"
#include "pattern/models/model_settings.h"

namespace quarnel {

struct GenerateArgs {
  const char* frames = nullptr;
  const char* rate = nullptr;
  const char* model = nullptr;
  const char* burst = nullptr;
  const char* p = nullptr;  // gilbert-elliott
  const char* r = nullptr;
  const char* loss_bad = nullptr;
  const char* loss_good = nullptr;
  const char* p13 = nullptr;  // markov4
  const char* p31 = nullptr;
  const char* p32 = nullptr;
  const char* p23 = nullptr;
  const char* p14 = nullptr;
  const char* frames_per_packet = "1";
  const char* lead_in = "0";
  const char* lead_out = "0";
  const char* like = nullptr;
  const char* seed = "1";
  const char* format = "g192";
  bool quiet = false;
};

struct GenerateSettings {
  ModelSettings model;
  std::uint64_t frames = 0;
  std::uint64_t lead_in = 0;
  std::uint64_t lead_out = 0;
  PatternFormat format = PatternFormat::g192;
  bool quiet = false;
};

// What read_settings found.
struct SettingsCheck {
  std::string mistake;  // a usage error; empty when the settings are good
  bool failed = false;  // --like's pattern could not be read (reported)
};

// Fills `settings` from `args`, reading and fitting --like's pattern.
SettingsCheck read_settings(const GenerateArgs& args, GenerateSettings& settings);

}  // namespace quarnel

// The relay's settings: the options as given, for both directions. The
// forward direction's model options are ModelOptions, the reverse
// direction's ReverseModelOptions (--reverse-model, ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "formats/pattern_format.h"
#include "numbers/fraction.h"
#include "pattern/commands/model_options.h"

namespace quarnel::relay {

struct ReverseModelDirection;
using ReverseModelOptions = ModelOptionsOf<ReverseModelDirection>;

inline constexpr ModelOptionNames REVERSE_MODEL_OPTION_NAMES = {
    "reverse-",    "reverse-model",    "reverse-rate",      "reverse-burst", "reverse-p",
    "reverse-r",   "reverse-loss-bad", "reverse-loss-good", "reverse-p13",   "reverse-p31",
    "reverse-p32", "reverse-p23",      "reverse-p14",       "reverse-seed"};

struct RelaySettings : ModelOptions, ReverseModelOptions {
  std::string_view listen;
  std::string_view to;
  bool reverse = false;
  std::uint64_t frames_per_packet = 1;
  PatternFormat format = PatternFormat::g192;
  bool rtp = false;
  std::uint64_t queue = 10000;
  std::optional<std::uint64_t> count;
  std::optional<Fraction> duration;  // seconds
  bool json = false;
  // The forward direction's; its pattern is the operand.
  std::optional<Fraction> delay;  // milliseconds
  std::optional<std::string_view> delay_trace;
  std::optional<std::string_view> applied;
  // The reverse direction's.
  std::optional<std::string_view> reverse_pattern;
  std::optional<Fraction> reverse_delay;  // milliseconds
  std::optional<std::string_view> reverse_delay_trace;
  std::optional<std::string_view> reverse_applied;

  [[nodiscard]] const ModelOptions& forward_model() const noexcept { return *this; }
  [[nodiscard]] const ReverseModelOptions& reverse_model() const noexcept { return *this; }
};

// What one direction is told.
struct DirectionSettings {
  const char* name;  // in messages: "" forward, "reverse " reverse
  const ModelOptionNames* names;
  std::optional<std::string_view> pattern;
  ModelOptions model;  // the direction's model options, under the plain names
  std::optional<Fraction> delay;
  std::optional<std::string_view> delay_trace;
  std::optional<std::string_view> applied;
};

}  // namespace quarnel::relay

namespace quarnel::relay {

// `value` units of `unit` nanoseconds each, rounded to the nearest; none
// beyond what 62 bits hold (146 years).
[[nodiscard]] std::optional<std::int64_t> nanoseconds(Fraction value, std::int64_t unit) noexcept;

inline constexpr std::int64_t NANOSECONDS_PER_MS = 1'000'000;
inline constexpr std::int64_t NANOSECONDS_PER_S = 1'000'000'000;

}  // namespace quarnel::relay

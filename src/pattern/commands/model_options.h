// The options that choose a loss model and its parameters (--model, --rate,
// --burst, --p ..., --seed), written once for every command that draws
// losses from a model: generate, and the relay, which has a second set for
// its reverse direction under other names (--reverse-model, ...). The rows
// set the members of ModelOptionsOf<Direction>, a base of the command's
// settings; read_model_options makes the model's settings of them, with
// every check and its message.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/option_table.h"
#include "numbers/fraction.h"
#include "pattern/models/model_settings.h"

namespace quarnel {

// The options as given (empty where one was not). `Direction` only tells
// one set from another, so that a command's settings can have two.
template <typename Direction>
struct ModelOptionsOf {
  std::optional<ModelKind> model_kind;
  std::optional<ErasureRate> rate;
  std::optional<Fraction> burst;
  std::optional<Probability> p;  // gilbert-elliott
  std::optional<Probability> r;
  std::optional<Probability> loss_bad;
  std::optional<Probability> loss_good;
  std::optional<Probability> p13;  // markov4
  std::optional<Probability> p31;
  std::optional<Probability> p32;
  std::optional<Probability> p23;
  std::optional<Probability> p14;
  std::uint64_t seed = 1;

  // The same values, as the options of another set.
  template <typename Other>
  [[nodiscard]] ModelOptionsOf<Other> as() const {
    return {model_kind, rate, burst, p, r, loss_bad, loss_good, p13, p31, p32, p23, p14, seed};
  }
  // Whether any option but --seed was given: a model is asked for.
  [[nodiscard]] bool any_given() const noexcept {
    return model_kind || rate || burst || p || r || loss_bad || loss_good || p13 || p31 || p32 ||
           p23 || p14;
  }
};

struct ModelDirection;
using ModelOptions = ModelOptionsOf<ModelDirection>;

// The options' names, without "--", and the prefix that makes them from
// the plain ones ("" or "reverse-"), which the messages use.
struct ModelOptionNames {
  const char* prefix;
  const char* model;
  const char* rate;
  const char* burst;
  const char* p;
  const char* r;
  const char* loss_bad;
  const char* loss_good;
  const char* p13;
  const char* p31;
  const char* p32;
  const char* p23;
  const char* p14;
  const char* seed;
};

inline constexpr ModelOptionNames MODEL_OPTION_NAMES = {
    "",          "model", "rate", "burst", "p",   "r",   "loss-bad",
    "loss-good", "p13",   "p31",  "p32",   "p23", "p14", "seed"};

inline constexpr std::size_t MODEL_OPTION_ROWS = 12;

// The rows of the options of `Direction`'s set but --seed in the table of
// `Settings` (which has ModelOptionsOf<Direction> as a base), named by
// `names`; `model_help` is the --model row's help.
template <typename Settings, typename Direction = ModelDirection>
constexpr std::array<cli::Option<Settings>, MODEL_OPTION_ROWS> model_option_rows(
    const ModelOptionNames& names, const char* model_help) {
  using Options = ModelOptionsOf<Direction>;
  return {{
      {{.name = names.model,
        .kind = cli::OptionKind::choice,
        .value_name = "M",
        .help = model_help,
        .choices = MODEL_NAMES,
        .noun = "model"},
       cli::ChoiceMember<Settings>{[](Settings& settings, std::size_t choice) {
         static_cast<Options&>(settings).model_kind = static_cast<ModelKind>(choice);
       }}},
      {{.name = names.rate,
        .kind = cli::OptionKind::percent,
        .value_name = "PERCENT",
        .help = "the long-run erasure rate (random, gilbert, exact)"},
       &Options::rate},
      {{.name = names.burst,
        .kind = cli::OptionKind::decimal,
        .value_name = "MEAN",
        .help = "the mean burst length (gilbert)",
        .range = {1, UINT64_MAX},
        .takes = "a mean burst length from 1 to 18446744073709551615",
        .max_decimals = 18,
        .exponent = true},
       &Options::burst},
      {{.name = names.p,
        .kind = cli::OptionKind::percent,
        .value_name = "P",
        .help = "gilbert-elliott: good to bad"},
       &Options::p},
      {{.name = names.r,
        .kind = cli::OptionKind::percent,
        .value_name = "R",
        .help = "gilbert-elliott: bad to good"},
       &Options::r},
      {{.name = names.loss_bad,
        .kind = cli::OptionKind::percent,
        .value_name = "H",
        .help = "gilbert-elliott: erased in the bad state"},
       &Options::loss_bad},
      {{.name = names.loss_good,
        .kind = cli::OptionKind::percent,
        .value_name = "K",
        .help = "gilbert-elliott: erased in the good state"},
       &Options::loss_good},
      {{.name = names.p13,
        .kind = cli::OptionKind::percent,
        .value_name = "A",
        .help = "markov4: from state 1 to 3"},
       &Options::p13},
      {{.name = names.p31,
        .kind = cli::OptionKind::percent,
        .value_name = "B",
        .help = "markov4: from state 3 to 1"},
       &Options::p31},
      {{.name = names.p32,
        .kind = cli::OptionKind::percent,
        .value_name = "C",
        .help = "markov4: from state 3 to 2"},
       &Options::p32},
      {{.name = names.p23,
        .kind = cli::OptionKind::percent,
        .value_name = "D",
        .help = "markov4: from state 2 to 3"},
       &Options::p23},
      {{.name = names.p14,
        .kind = cli::OptionKind::percent,
        .value_name = "E",
        .help = "markov4: from state 1 to 4"},
       &Options::p14},
  }};
}

// The --seed row of `Direction`'s set, apart from the others so that a
// command can show it where it reads best.
template <typename Settings, typename Direction = ModelDirection>
constexpr cli::Option<Settings> model_seed_row(const ModelOptionNames& names) {
  return {{.name = names.seed,
           .kind = cli::OptionKind::count,
           .value_name = "S",
           .help = "the seed; the same seed gives the same bytes",
           .default_value = "1",
           .takes = "an unsigned 64-bit number"},
          &ModelOptionsOf<Direction>::seed};
}

// Tables of rows joined into one table, in order.
template <typename Row, std::size_t... Sizes>
constexpr std::array<Row, (Sizes + ...)> joined_rows(const std::array<Row, Sizes>&... parts) {
  std::array<Row, (Sizes + ...)> rows{};
  std::size_t at = 0;
  ((std::copy(parts.begin(), parts.end(), rows.begin() + static_cast<std::ptrdiff_t>(at)),
    at += Sizes),
   ...);
  return rows;
}

// What a model of `kind` takes: an option of another model, or --rate
// where the model takes its own probabilities, is a mistake; with `like`
// every parameter is one, as the fit gives them. Returns the mistake, or "".
std::string foreign_model_option(const ModelOptions& given, ModelKind kind, bool like);

// Whether a model of `kind` is given its rate by --rate.
[[nodiscard]] constexpr bool takes_rate(ModelKind kind) noexcept {
  return kind == ModelKind::random || kind == ModelKind::gilbert || kind == ModelKind::exact;
}

// The parameters of the model `model.kind` from the options given, with
// netem's defaults where they have them. Returns the mistake, or "".
std::string read_model_parameters(const ModelOptions& given, ModelSettings& model);

// A message about the plain options as it reads for the set named `names`:
// "--r 0 ..." becomes "--reverse-r 0 ...".
std::string renamed_options(std::string message, const ModelOptionNames& names);

}  // namespace quarnel

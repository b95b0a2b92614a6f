#include "pattern/commands/model_options.h"

#include "pattern/models/gilbert_elliott_model.h"
#include "pattern/models/gilbert_model.h"
#include "pattern/models/markov4_model.h"

namespace quarnel {

namespace {

constexpr Probability NONE{0, 100};
constexpr Probability ALL{100, 100};

// The options of each model, and the others it refuses.
struct ModelOption {
  const char* name;
  std::optional<Fraction> ModelOptions::*value;
  ModelKind kind;
};

constexpr ModelOption MODEL_OPTIONS[] = {
    {"--burst", &ModelOptions::burst, ModelKind::gilbert},
    {"--p", &ModelOptions::p, ModelKind::gilbert_elliott},
    {"--r", &ModelOptions::r, ModelKind::gilbert_elliott},
    {"--loss-bad", &ModelOptions::loss_bad, ModelKind::gilbert_elliott},
    {"--loss-good", &ModelOptions::loss_good, ModelKind::gilbert_elliott},
    {"--p13", &ModelOptions::p13, ModelKind::markov4},
    {"--p31", &ModelOptions::p31, ModelKind::markov4},
    {"--p32", &ModelOptions::p32, ModelKind::markov4},
    {"--p23", &ModelOptions::p23, ModelKind::markov4},
    {"--p14", &ModelOptions::p14, ModelKind::markov4},
};

std::string name_of(ModelKind kind) { return std::string(model_name(kind)); }

// A percentage as it was given: "3" for the fraction 3/100.
std::string percent_text(Probability value) {
  return format_fraction(value.numerator * 100, value.denominator);
}

std::string read_gilbert(const ModelOptions& given, ModelSettings& model) {
  if (!given.burst) {
    return "--model gilbert needs --burst MEAN";
  }
  const Fraction burst = *given.burst;
  model.mean_burst = burst;
  if (gilbert_burst_allowed(model.rate, burst)) {
    return "";
  }
  const BurstBound bound = smallest_gilbert_burst(model.rate);
  if (bound.denominator == 0) {
    return "a rate of 100 % leaves no received frame to end a burst; use --model random or exact";
  }
  return "at a rate of " + percent_text(model.rate) + " % the mean burst length must be at least " +
         format_fraction(bound.numerator, bound.denominator) + ", so --burst " +
         format_fraction(burst.numerator, burst.denominator) + " is too short";
}

std::string read_gilbert_elliott(const ModelOptions& given, GilbertElliottSettings& ge) {
  if (!given.p) {
    return "--model gilbert-elliott needs --p PERCENT";
  }
  ge.p = *given.p;
  // R defaults to 100 - P: with P alone, independent loss at rate P.
  ge.r = given.r.value_or(Probability{ge.p.denominator - ge.p.numerator, ge.p.denominator});
  ge.loss_bad = given.loss_bad.value_or(ALL);
  ge.loss_good = given.loss_good.value_or(NONE);
  return gilbert_elliott_mistake(ge);
}

// netem's defaults: --p13 alone is its `loss state p13`.
std::string read_markov4(const ModelOptions& given, Markov4Settings& m4) {
  if (!given.p13) {
    return "--model markov4 needs --p13";
  }
  if (given.p32 && !given.p31) {
    return "--p32 needs --p31: the default, 100 - p13, leaves state 3 no room for it";
  }
  m4.p13 = *given.p13;
  m4.p31 =
      given.p31.value_or(Probability{m4.p13.denominator - m4.p13.numerator, m4.p13.denominator});
  m4.p32 = given.p32.value_or(NONE);
  m4.p23 = given.p23.value_or(ALL);
  m4.p14 = given.p14.value_or(NONE);
  return markov4_mistake(m4);
}

}  // namespace

std::string foreign_model_option(const ModelOptions& given, ModelKind kind, bool like) {
  for (const ModelOption& option : MODEL_OPTIONS) {
    if (!(given.*option.value)) {
      continue;
    }
    if (like) {
      return std::string(option.name) + " comes from the fit with --like";
    }
    if (option.kind != kind) {
      return std::string(option.name) + " goes with --model " + name_of(option.kind) + " only";
    }
  }
  if (given.rate && (like || !takes_rate(kind))) {
    return like ? "--rate comes from the fit with --like"
                : "--rate goes with --model random, gilbert or exact; --model " + name_of(kind) +
                      " takes its own probabilities";
  }
  return "";
}

std::string read_model_parameters(const ModelOptions& given, ModelSettings& model) {
  model.rate = given.rate.value_or(NONE);
  model.seed = given.seed;
  if (takes_rate(model.kind) && !given.rate) {
    return "--rate is required";
  }
  switch (model.kind) {
    case ModelKind::gilbert:
      return read_gilbert(given, model);
    case ModelKind::gilbert_elliott:
      return read_gilbert_elliott(given, model.gilbert_elliott);
    case ModelKind::markov4:
      return read_markov4(given, model.markov4);
    case ModelKind::random:
    case ModelKind::exact:
      break;
  }
  return "";
}

std::string renamed_options(std::string message, const ModelOptionNames& names) {
  const std::string_view prefix = names.prefix;
  if (prefix.empty()) {
    return message;
  }
  for (std::size_t at = message.find("--"); at != std::string::npos;
       at = message.find("--", at + 2 + prefix.size())) {
    message.insert(at + 2, prefix);
  }
  return message;
}

}  // namespace quarnel

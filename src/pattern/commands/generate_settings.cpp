#include "pattern/commands/generate_settings.h"

#include <optional>
#include <string_view>
#include <utility>

#include "cli/files.h"
#include "pattern/burst_stats.h"
#include "pattern/loss_fit.h"
#include "pattern/models/gilbert_elliott_model.h"
#include "pattern/models/gilbert_model.h"
#include "pattern/models/markov4_model.h"
#include "pattern/read_pattern.h"

namespace quarnel {

namespace {

struct ModelName {
  std::string_view name;
  ModelKind kind;
};

constexpr ModelName MODELS[] = {
    {"random", ModelKind::random},   {"gilbert", ModelKind::gilbert},
    {"exact", ModelKind::exact},     {"gilbert-elliott", ModelKind::gilbert_elliott},
    {"markov4", ModelKind::markov4},
};

ModelKind parse_model(std::string_view name) {
  for (const ModelName& model : MODELS) {
    if (name == model.name) {
      return model.kind;
    }
  }
  return ModelKind::random;  // the option table takes only the names above
}

constexpr Probability NONE{0, 100};
constexpr Probability ALL{100, 100};

// The options of each model, and the others it refuses.
struct ModelOption {
  const char* name;
  std::optional<Fraction> GenerateOptions::*value;
  ModelKind kind;
};

constexpr ModelOption MODEL_OPTIONS[] = {
    {"--burst", &GenerateOptions::burst, ModelKind::gilbert},
    {"--p", &GenerateOptions::p, ModelKind::gilbert_elliott},
    {"--r", &GenerateOptions::r, ModelKind::gilbert_elliott},
    {"--loss-bad", &GenerateOptions::loss_bad, ModelKind::gilbert_elliott},
    {"--loss-good", &GenerateOptions::loss_good, ModelKind::gilbert_elliott},
    {"--p13", &GenerateOptions::p13, ModelKind::markov4},
    {"--p31", &GenerateOptions::p31, ModelKind::markov4},
    {"--p32", &GenerateOptions::p32, ModelKind::markov4},
    {"--p23", &GenerateOptions::p23, ModelKind::markov4},
    {"--p14", &GenerateOptions::p14, ModelKind::markov4},
};

std::string model_name(ModelKind kind) {
  for (const ModelName& model : MODELS) {
    if (model.kind == kind) {
      return std::string(model.name);
    }
  }
  return "";
}

// Options that belong to another model than `kind`, or that --like fills.
std::string foreign_option(const GenerateOptions& args, ModelKind kind, bool like) {
  for (const ModelOption& option : MODEL_OPTIONS) {
    if (!(args.*option.value)) {
      continue;
    }
    if (like) {
      return std::string(option.name) + " comes from the fit with --like";
    }
    if (option.kind != kind) {
      return std::string(option.name) + " goes with --model " + model_name(option.kind) + " only";
    }
  }
  const bool takes_rate =
      kind == ModelKind::random || kind == ModelKind::gilbert || kind == ModelKind::exact;
  if (args.rate && (like || !takes_rate)) {
    return like ? "--rate comes from the fit with --like"
                : "--rate goes with --model random, gilbert or exact; --model " + model_name(kind) +
                      " takes its own probabilities";
  }
  return "";
}

// A percentage as it was given: "3" for the fraction 3/100.
std::string percent_text(Probability value) {
  return format_fraction(value.numerator * 100, value.denominator);
}

std::string read_gilbert(const GenerateOptions& args, ModelSettings& model) {
  if (!args.burst) {
    return "--model gilbert needs --burst MEAN";
  }
  const Fraction burst = *args.burst;
  model.mean_burst = burst.value();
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

std::string read_gilbert_elliott(const GenerateOptions& args, GilbertElliottSettings& ge) {
  if (!args.p) {
    return "--model gilbert-elliott needs --p PERCENT";
  }
  ge.p = *args.p;
  // R defaults to 100 - P: with P alone, independent loss at rate P.
  ge.r = args.r.value_or(Probability{ge.p.denominator - ge.p.numerator, ge.p.denominator});
  ge.loss_bad = args.loss_bad.value_or(ALL);
  ge.loss_good = args.loss_good.value_or(NONE);
  return gilbert_elliott_mistake(ge);
}

std::string read_markov4(const GenerateOptions& args, Markov4Settings& m4) {
  if (!args.p13 || !args.p31) {
    return "--model markov4 needs --p13 and --p31";
  }
  m4.p13 = *args.p13;
  m4.p31 = *args.p31;
  m4.p32 = args.p32.value_or(NONE);
  m4.p23 = args.p23.value_or(NONE);
  m4.p14 = args.p14.value_or(NONE);
  return markov4_mistake(m4);
}

// Reads --like's pattern and fits the model to it. Returns false after
// reporting a pattern that cannot be read.
bool fit_like(std::string_view path, GenerateSettings& settings, std::string& mistake,
              bool frames_given) {
  io::FileDescriptor input = cli::open_input(path);
  if (!input.is_open()) {
    return false;
  }
  BurstStats stats;
  if (read_pattern({input.get(), path}, [&](const unsigned char* erased, std::size_t count) {
        stats.add(erased, count);
        return true;
      }) != 0) {
    return false;
  }
  stats.finish();
  settings.like_input = std::move(input);
  if (!frames_given) {
    settings.frames = stats.frames();
  }
  ModelSettings& model = settings.model;
  if (model.kind == ModelKind::gilbert) {
    const std::optional<GilbertFit> fit = fit_gilbert(stats);
    if (!fit) {
      mistake = "--like " + std::string(path) +
                ": a gilbert model needs a pattern with frames and a received frame among them";
      return true;
    }
    model.rate = fit->rate_value;
    model.mean_burst = fit->burst_value.value();
  } else {
    model.markov4 = fit_markov4(stats).settings;
  }
  return true;
}

}  // namespace

SettingsCheck read_settings(const GenerateOptions& args, GenerateSettings& settings) {
  SettingsCheck check;
  std::string& mistake = check.mistake;
  const ModelKind kind = parse_model(args.model);
  const bool like = args.like.has_value();
  if (like && kind != ModelKind::gilbert && kind != ModelKind::markov4) {
    mistake = "--like fits --model gilbert or markov4";
    return check;
  }
  if (mistake = foreign_option(args, kind, like); !mistake.empty()) {
    return check;
  }
  const bool takes_rate =
      kind == ModelKind::random || kind == ModelKind::gilbert || kind == ModelKind::exact;
  if (!args.frames && !like) {
    mistake = "--frames is required";
    return check;
  }
  if (!args.rate && takes_rate && !like) {
    mistake = "--rate is required";
    return check;
  }
  settings.frames = args.frames.value_or(0);
  settings.lead_in = args.lead_in;
  settings.lead_out = args.lead_out;
  settings.format = *parse_pattern_format(args.format);
  settings.quiet = args.quiet;
  ModelSettings& model = settings.model;
  model.kind = kind;
  model.seed = args.seed;
  model.rate = args.rate.value_or(NONE);
  model.frames_per_packet = static_cast<std::size_t>(args.frames_per_packet);
  if (like) {
    if (!fit_like(*args.like, settings, mistake, args.frames.has_value())) {
      check.failed = true;
    }
  } else if (kind == ModelKind::gilbert) {
    mistake = read_gilbert(args, model);
  } else if (kind == ModelKind::gilbert_elliott) {
    mistake = read_gilbert_elliott(args, model.gilbert_elliott);
  } else if (kind == ModelKind::markov4) {
    mistake = read_markov4(args, model.markov4);
  }
  if (!mistake.empty() || check.failed) {
    return check;
  }
  if (settings.lead_in > settings.frames) {
    mistake = "--lead-in is longer than --frames";
    return check;
  }
  if (settings.lead_out > settings.frames - settings.lead_in) {
    mistake = "--lead-in and --lead-out together are longer than --frames";
    return check;
  }
  const std::uint64_t model_frames = settings.frames - settings.lead_in - settings.lead_out;
  const std::uint64_t per_packet = args.frames_per_packet;
  model.units = model_frames / per_packet + (model_frames % per_packet != 0 ? 1 : 0);
  return check;
}

}  // namespace quarnel

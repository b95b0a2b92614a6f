#include "pattern/commands/generate_settings.h"

#include <optional>
#include <string_view>
#include <tuple>

#include "cli/files.h"
#include "pattern/burst_stats.h"
#include "pattern/loss_fit.h"
#include "pattern/models/gilbert_elliott_model.h"
#include "pattern/models/gilbert_model.h"
#include "pattern/models/markov4_model.h"
#include "pattern/read_pattern.h"

namespace quarnel {

namespace {

std::string quoted(const char* text) {
  std::string word = "'";  // appended, not "'" + text: GCC 12 warns falsely on that
  word += text;
  word += '\'';
  return word;
}

struct ModelName {
  const char* name;
  ModelKind kind;
};

constexpr ModelName MODELS[] = {
    {"random", ModelKind::random},   {"gilbert", ModelKind::gilbert},
    {"exact", ModelKind::exact},     {"gilbert-elliott", ModelKind::gilbert_elliott},
    {"markov4", ModelKind::markov4},
};

constexpr const char* MODEL_LIST = "random, gilbert, exact, gilbert-elliott, markov4";

std::optional<ModelKind> parse_model(std::string_view name) {
  for (const ModelName& model : MODELS) {
    if (name == model.name) {
      return model.kind;
    }
  }
  return std::nullopt;
}

// One percentage option: `text` (null when not given) into `value`, or the
// mistake. `fallback` is the value when it is not given.
std::string read_percent(const char* option, const char* text, Probability& value,
                         Probability fallback) {
  if (text == nullptr) {
    value = fallback;
    return "";
  }
  const std::optional<Probability> parsed = parse_erasure_rate(text);
  if (!parsed) {
    return std::string(option) + " takes a percentage from 0 to 100 with at most " +
           std::to_string(RATE_MAX_DECIMALS) + " decimals, not " + quoted(text);
  }
  value = *parsed;
  return "";
}

constexpr Probability NONE{0, 100};
constexpr Probability ALL{100, 100};

// The options of each model, and the others it refuses.
struct ModelOption {
  const char* name;
  const char* GenerateArgs::*value;
  ModelKind kind;
};

constexpr ModelOption MODEL_OPTIONS[] = {
    {"--burst", &GenerateArgs::burst, ModelKind::gilbert},
    {"--p", &GenerateArgs::p, ModelKind::gilbert_elliott},
    {"--r", &GenerateArgs::r, ModelKind::gilbert_elliott},
    {"--loss-bad", &GenerateArgs::loss_bad, ModelKind::gilbert_elliott},
    {"--loss-good", &GenerateArgs::loss_good, ModelKind::gilbert_elliott},
    {"--p13", &GenerateArgs::p13, ModelKind::markov4},
    {"--p31", &GenerateArgs::p31, ModelKind::markov4},
    {"--p32", &GenerateArgs::p32, ModelKind::markov4},
    {"--p23", &GenerateArgs::p23, ModelKind::markov4},
    {"--p14", &GenerateArgs::p14, ModelKind::markov4},
};

std::string model_name(ModelKind kind) {
  for (const ModelName& model : MODELS) {
    if (model.kind == kind) {
      return model.name;
    }
  }
  return "";
}

// Options that belong to another model than `kind`, or that --like fills.
std::string foreign_option(const GenerateArgs& args, ModelKind kind, bool like) {
  for (const ModelOption& option : MODEL_OPTIONS) {
    if (args.*option.value == nullptr) {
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
  if (args.rate != nullptr && (like || !takes_rate)) {
    return like ? "--rate comes from the fit with --like"
                : "--rate goes with --model random, gilbert or exact; --model " + model_name(kind) +
                      " takes its own probabilities";
  }
  return "";
}

std::string read_gilbert(const GenerateArgs& args, ModelSettings& model) {
  if (args.burst == nullptr) {
    return "--model gilbert needs --burst MEAN";
  }
  const std::optional<Decimal> burst = parse_decimal(args.burst, 18, true);
  if (!burst || burst->numerator < burst->denominator) {
    return "--burst takes a mean burst length of at least 1, not " + quoted(args.burst);
  }
  model.mean_burst = burst->value();
  if (gilbert_burst_allowed(model.rate, *burst)) {
    return "";
  }
  const BurstBound bound = smallest_gilbert_burst(model.rate);
  if (bound.denominator == 0) {
    return "a rate of 100 % leaves no received frame to end a burst; use --model random or exact";
  }
  return "at a rate of " + std::string(args.rate) + " % the mean burst length must be at least " +
         format_fraction(bound.numerator, bound.denominator) + ", so --burst " + args.burst +
         " is too short";
}

std::string read_gilbert_elliott(const GenerateArgs& args, GilbertElliottSettings& ge) {
  if (args.p == nullptr) {
    return "--model gilbert-elliott needs --p PERCENT";
  }
  std::string mistake = read_percent("--p", args.p, ge.p, NONE);
  if (mistake.empty()) {
    // R defaults to 100 - P: with P alone, independent loss at rate P.
    mistake =
        read_percent("--r", args.r, ge.r, {ge.p.denominator - ge.p.numerator, ge.p.denominator});
  }
  if (mistake.empty()) {
    mistake = read_percent("--loss-bad", args.loss_bad, ge.loss_bad, ALL);
  }
  if (mistake.empty()) {
    mistake = read_percent("--loss-good", args.loss_good, ge.loss_good, NONE);
  }
  return mistake.empty() ? gilbert_elliott_mistake(ge) : mistake;
}

std::string read_markov4(const GenerateArgs& args, Markov4Settings& m4) {
  if (args.p13 == nullptr || args.p31 == nullptr) {
    return "--model markov4 needs --p13 and --p31";
  }
  for (const auto& [option, text, value] :
       {std::tuple{"--p13", args.p13, &m4.p13}, std::tuple{"--p31", args.p31, &m4.p31},
        std::tuple{"--p32", args.p32, &m4.p32}, std::tuple{"--p23", args.p23, &m4.p23},
        std::tuple{"--p14", args.p14, &m4.p14}}) {
    if (std::string mistake = read_percent(option, text, *value, NONE); !mistake.empty()) {
      return mistake;
    }
  }
  return markov4_mistake(m4);
}

// Reads --like's pattern and fits the model to it. Returns false after
// reporting a pattern that cannot be read.
bool fit_like(const char* path, GenerateSettings& settings, std::string& mistake,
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
  if (!frames_given) {
    settings.frames = stats.frames();
  }
  ModelSettings& model = settings.model;
  if (model.kind == ModelKind::gilbert) {
    const std::optional<GilbertFit> fit = fit_gilbert(stats);
    if (!fit) {
      mistake = std::string("--like ") + path +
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

SettingsCheck read_settings(const GenerateArgs& args, GenerateSettings& settings) {
  SettingsCheck check;
  std::string& mistake = check.mistake;
  const char* model_text = args.model == nullptr ? "random" : args.model;
  const std::optional<ModelKind> kind = parse_model(model_text);
  if (!kind) {
    mistake = "unknown model " + quoted(model_text) + "; models are " + MODEL_LIST;
    return check;
  }
  const bool like = args.like != nullptr;
  if (like && *kind != ModelKind::gilbert && *kind != ModelKind::markov4) {
    mistake = "--like fits --model gilbert or markov4";
    return check;
  }
  if (mistake = foreign_option(args, *kind, like); !mistake.empty()) {
    return check;
  }
  const bool takes_rate =
      *kind == ModelKind::random || *kind == ModelKind::gilbert || *kind == ModelKind::exact;
  if (args.frames == nullptr && !like) {
    mistake = "--frames is required";
    return check;
  }
  if (args.rate == nullptr && takes_rate && !like) {
    mistake = "--rate is required";
    return check;
  }
  const std::optional<std::uint64_t> frames =
      args.frames == nullptr ? std::optional<std::uint64_t>(0) : parse_count(args.frames);
  if (!frames) {
    mistake = "--frames takes a whole number, not " + quoted(args.frames);
    return check;
  }
  if (args.rate != nullptr) {
    const std::optional<ErasureRate> rate = parse_erasure_rate(args.rate);
    if (!rate) {
      mistake = "--rate takes a percentage from 0 to 100 with at most " +
                std::to_string(RATE_MAX_DECIMALS) + " decimals, not " + quoted(args.rate);
      return check;
    }
    settings.model.rate = *rate;
  }
  const std::optional<std::uint64_t> per_packet = parse_count(args.frames_per_packet);
  if (!per_packet || *per_packet == 0 || *per_packet > 1000) {
    mistake = "--frames-per-packet takes a whole number from 1 to 1000, not " +
              quoted(args.frames_per_packet);
    return check;
  }
  const std::optional<std::uint64_t> lead_in = parse_count(args.lead_in);
  if (!lead_in) {
    mistake = "--lead-in takes a whole number, not " + quoted(args.lead_in);
    return check;
  }
  const std::optional<std::uint64_t> lead_out = parse_count(args.lead_out);
  if (!lead_out) {
    mistake = "--lead-out takes a whole number, not " + quoted(args.lead_out);
    return check;
  }
  const std::optional<std::uint64_t> seed = parse_count(args.seed);
  if (!seed) {
    mistake = "--seed takes an unsigned 64-bit number, not " + quoted(args.seed);
    return check;
  }
  const std::optional<PatternFormat> format = parse_pattern_format(args.format);
  if (!format) {
    mistake = "unknown format " + quoted(args.format) + "; formats are " + PATTERN_FORMAT_NAMES;
    return check;
  }
  settings.frames = *frames;
  settings.lead_in = *lead_in;
  settings.lead_out = *lead_out;
  settings.format = *format;
  settings.quiet = args.quiet;
  ModelSettings& model = settings.model;
  model.kind = *kind;
  model.seed = *seed;
  model.frames_per_packet = static_cast<std::size_t>(*per_packet);
  if (like) {
    if (!fit_like(args.like, settings, mistake, args.frames != nullptr)) {
      check.failed = true;
    }
  } else if (*kind == ModelKind::gilbert) {
    mistake = read_gilbert(args, model);
  } else if (*kind == ModelKind::gilbert_elliott) {
    mistake = read_gilbert_elliott(args, model.gilbert_elliott);
  } else if (*kind == ModelKind::markov4) {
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
  model.units = model_frames / *per_packet + (model_frames % *per_packet != 0 ? 1 : 0);
  return check;
}

}  // namespace quarnel

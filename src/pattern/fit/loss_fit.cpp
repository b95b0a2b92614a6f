#include "pattern/fit/loss_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "pattern/fit/chain_models.h"
#include "pattern/models/gilbert_elliott_model.h"
#include "pattern/models/gilbert_model.h"
#include "pattern/models/markov4_model.h"

namespace quarnel {

namespace {

constexpr std::uint64_t NANO = 1'000'000'000;  // generate's 9 decimals
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// A count of 10^-decimals as a decimal with `decimals` places, trailing
// zeros dropped: 2500000 with 6 places is "2.5".
std::string decimal_text(Uint128 units, int decimals) {
  Uint128 scale = 1;
  for (int i = 0; i < decimals; ++i) {
    scale *= 10;
  }
  std::string text = std::to_string(static_cast<std::uint64_t>(units / scale));
  std::string fraction = std::to_string(static_cast<std::uint64_t>(units % scale));
  fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') {
    fraction.pop_back();
  }
  return fraction.empty() ? text : text + "." + fraction;
}

// Probabilities in billionths of a percent: the units of generate's
// percentages, and of PROBABILITY_SCALE.
constexpr Uint128 HUNDRED_PERCENT = Uint128{100} * NANO;

// part / whole (part <= whole) in billionths of a percent, rounded half
// up; a share that is neither 0 nor whole never rounds to 0 or 100 %,
// where it would cut a move of the chain.
Uint128 percent_units(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0 || part == 0) {
    return 0;
  }
  const Uint128 units = (Uint128{part} * HUNDRED_PERCENT * 2 + whole) / (Uint128{whole} * 2);
  return part < whole ? std::clamp(units, Uint128{1}, HUNDRED_PERCENT - 1) : units;
}

// The same for a probability the iteration found: one that is neither 0
// nor 1 stays so, or rounding would make a move of the fitted chain
// impossible, and a pattern that takes it impossible too.
Uint128 probability_units(double p) {
  if (!(p > 0.0)) {
    return 0;
  }
  if (p >= 1.0) {
    return HUNDRED_PERCENT;
  }
  const double units = std::round(p * static_cast<double>(HUNDRED_PERCENT));
  return std::clamp(static_cast<Uint128>(std::max(units, 1.0)), Uint128{1}, HUNDRED_PERCENT - 1);
}

Probability probability_of(Uint128 units) {
  return Probability{static_cast<std::uint64_t>(units),
                     static_cast<std::uint64_t>(HUNDRED_PERCENT)};
}

// A standard error of a probability, in percent.
double percent_error(double error) { return error * 100.0; }

void finish_fit(ModelFit& fit, std::uint64_t frames) {
  const double k = static_cast<double>(fit.parameters);
  fit.aic = 2 * k - 2 * fit.log_likelihood;
  fit.bic = k * std::log(static_cast<double>(frames)) - 2 * fit.log_likelihood;
}

// Log-likelihoods of random and gilbert, as the gilbert-elliott chain of
// states that are seen (H = 100 %, K = 0).
double seen_chain_log_likelihood(const FrameRuns& runs, double enter, double leave) {
  return chain_log_likelihood(GILBERT_ELLIOTT_CHAIN, runs, {enter, leave, 1.0, 0.0, 0.0});
}

ModelFit fit_random(const BurstStats& stats, const FrameRuns& runs) {
  ModelFit fit;
  fit.kind = ModelKind::random;
  fit.parameters = 1;
  const Uint128 units = percent_units(stats.erased(), stats.frames());
  const double rate = static_cast<double>(units) / static_cast<double>(HUNDRED_PERCENT);
  const double n = static_cast<double>(stats.frames());
  // A rate of 0 or 100 % is at a bound of its range: no error.
  const bool at_bound = units == 0 || units == HUNDRED_PERCENT;
  fit.values.push_back(
      {"--rate", "rate_percent", decimal_text(units, 9),
       at_bound ? NOT_A_NUMBER : percent_error(std::sqrt(rate * (1.0 - rate) / n))});
  fit.settings.kind = ModelKind::random;
  fit.settings.rate = probability_of(units);
  fit.log_likelihood = seen_chain_log_likelihood(runs, rate, 1.0 - rate);
  return fit;
}

// The gilbert fit: the rate, the mean burst to 6 decimals (at least the
// bound the rounded rate sets, rounded up), and the moves they make.
struct GilbertFigures {
  Uint128 rate_units;
  ErasureRate rate;
  Uint128 burst;  // millionths
  double enter;   // p = r q / (1 - r)
  double leave;   // q = 1 / burst
};

constexpr std::uint64_t MICRO = 1'000'000;

GilbertFigures gilbert_figures(const BurstStats& stats) {
  GilbertFigures g{};
  g.rate_units = percent_units(stats.erased(), stats.frames());
  g.rate = probability_of(g.rate_units);
  g.burst = MICRO;
  if (stats.bursts() != 0) {
    g.burst =
        (Uint128{stats.erased()} * MICRO * 2 + stats.bursts()) / (Uint128{stats.bursts()} * 2);
  }
  const BurstBound bound = smallest_gilbert_burst(g.rate);
  const Uint128 smallest =
      (Uint128{bound.numerator} * MICRO + bound.denominator - 1) / bound.denominator;
  g.burst = std::max(g.burst, smallest);
  // A move the pattern makes stays possible: an erased frame after an
  // erased one wants a mean burst above 1, a received one after a
  // received one a burst above the bound (where p would be 1). The
  // estimates alone miss that on a pattern whose ends are bursts (X.X..X.X
  // is half erased in bursts of 1, so p = 1, yet has a gap of 2).
  const bool stays_erased = stats.p_erased_after_erased().value_or(0.0) > 0.0;
  const bool stays_received = stats.p_erased_after_received().value_or(1.0) < 1.0;
  if (stays_erased && g.burst == MICRO) {
    ++g.burst;
  }
  const double r = g.rate.probability();
  const auto moves = [&]() {
    g.leave = 1.0 / (static_cast<double>(g.burst) / MICRO);
    g.enter = r < 1.0 ? std::min(r * g.leave / (1.0 - r), 1.0) : 1.0;
  };
  moves();
  for (Uint128 step = 1; stays_received && r < 1.0 && g.enter >= 1.0; step *= 2) {
    g.burst += step;
    moves();
  }
  return g;
}

std::optional<ModelFit> fit_gilbert(const BurstStats& stats, const FrameRuns& runs) {
  if (stats.erased() == stats.frames()) {
    return std::nullopt;
  }
  ModelFit fit;
  fit.kind = ModelKind::gilbert;
  fit.parameters = 2;
  const GilbertFigures g = gilbert_figures(stats);
  const std::string burst_text = decimal_text(g.burst, 6);
  const double q = g.leave;
  const double p = g.enter;
  // The two moves are estimated from the frames after a received and
  // after an erased one; the rate r = p / (p + q) and the mean 1 / q
  // carry their errors (the delta method). A move at a bound of its range
  // (q = 1: no two losses in a row; p = 1: no two frames received in a
  // row) has no error and is held there for the rest: the mean burst of
  // q = 1 has none, nor has the rate when both moves are at their bounds
  // (X.X.X.X.).
  const double received = static_cast<double>(stats.frames() - stats.erased());
  const double erased = static_cast<double>(stats.erased());
  const double p_error = received > 0 ? std::sqrt(p * (1.0 - p) / received) : NOT_A_NUMBER;
  const double q_error = erased > 0 ? std::sqrt(q * (1.0 - q) / erased) : NOT_A_NUMBER;
  const double sum = p + q;
  const bool q_at_bound = q >= 1.0;
  const double rate_error = q_at_bound && p >= 1.0
                                ? NOT_A_NUMBER
                                : std::hypot(q / (sum * sum) * p_error, p / (sum * sum) * q_error);
  fit.values.push_back(
      {"--rate", "rate_percent", decimal_text(g.rate_units, 9), percent_error(rate_error)});
  fit.values.push_back(
      {"--burst", "burst", burst_text, q_at_bound ? NOT_A_NUMBER : q_error / (q * q)});
  fit.settings.kind = ModelKind::gilbert;
  fit.settings.rate = g.rate;
  fit.settings.mean_burst = Decimal{static_cast<std::uint64_t>(g.burst), MICRO};
  fit.log_likelihood = seen_chain_log_likelihood(runs, p, q);
  return fit;
}

ChainHints hints_of(const BurstStats& stats) {
  const GilbertFigures g = gilbert_figures(stats);
  return {static_cast<double>(stats.erased()) / static_cast<double>(stats.frames()),
          stats.p_erased_after_received().value_or(0.0),
          1.0 - stats.p_erased_after_erased().value_or(0.0), g.enter, g.leave};
}

using ChainUnits = std::array<Uint128, MAX_CHAIN_PARAMETERS>;

ChainParameters probabilities_of(const ChainUnits& units) {
  ChainParameters theta{};
  for (std::size_t k = 0; k < MAX_CHAIN_PARAMETERS; ++k) {
    theta[k] = static_cast<double>(units[k]) / static_cast<double>(HUNDRED_PERCENT);
  }
  return theta;
}

ChainUnits gilbert_elliott_units(const ChainParameters& theta) {
  ChainUnits units{};
  for (std::size_t k = 0; k < 4; ++k) {
    units[k] = probability_units(theta[k]);
  }
  units[1] = std::max(units[1], Uint128{1});  // R = 0 would trap the chain in bad
  return units;
}

// The shares of one state's moves, rounded so that they never add up to
// more than 100 %, nor to 100 % where the state's share of staying was not
// 0: rounding must not make a move impossible.
void within_hundred(Uint128& first, Uint128& second, double first_share, double second_share) {
  const Uint128 limit = first_share + second_share < 1.0 ? HUNDRED_PERCENT - 1 : HUNDRED_PERCENT;
  if (first + second > limit) {
    (first > second ? first : second) -= first + second - limit;
  }
}

ChainUnits markov4_units(const ChainParameters& theta) {
  ChainUnits units{};
  for (std::size_t k = 0; k < 5; ++k) {
    units[k] = probability_units(theta[k]);
  }
  // A state entered is left again: state 3 after a move into it, state 2
  // likewise.
  if (units[0] != 0) {
    units[1] = std::max(units[1], Uint128{1});
  }
  if (units[2] != 0) {
    units[3] = std::max(units[3], Uint128{1});
  }
  within_hundred(units[0], units[4], theta[0], theta[4]);  // p13, p14
  within_hundred(units[1], units[2], theta[1], theta[2]);  // p31, p32
  return units;
}

// A hidden chain's fit as generate takes it, and the likelihood of that.
struct RoundedChain {
  ChainUnits units{};
  ChainParameters errors{};
  double log_likelihood = 0.0;
};

// The fit rounded; the gilbert fit's chain, rounded alike, where it is the
// more likely. The iteration starts from that chain and never loses
// likelihood, so only rounding can put the fit below it, by far less than
// any figure shows; the fit then is the gilbert chain.
RoundedChain rounded_chain(const ChainModel& model, const FrameRuns& runs, const ChainFit& fit,
                           ChainUnits (*units_of)(const ChainParameters&),
                           const std::optional<ChainParameters>& gilbert) {
  RoundedChain result;
  result.units = units_of(fit.theta);
  result.errors = fit.standard_error;
  result.log_likelihood = chain_log_likelihood(model, runs, probabilities_of(result.units));
  if (gilbert) {
    const ChainUnits units = units_of(*gilbert);
    const double log_likelihood = chain_log_likelihood(model, runs, probabilities_of(units));
    if (log_likelihood > result.log_likelihood || !std::isfinite(result.log_likelihood)) {
      result.units = units;
      result.log_likelihood = log_likelihood;
      result.errors = fit.read ? chain_standard_errors(model, runs, *gilbert) : fit.standard_error;
    }
  }
  return result;
}

// A model fitted as a hidden chain, and how its fit is reported.
struct HiddenModel {
  ModelKind kind;
  const ChainModel& chain;
  std::array<const char*, MAX_CHAIN_PARAMETERS> options;  // as generate takes them
  std::array<const char*, MAX_CHAIN_PARAMETERS> json_names;
  // The exact fits of a pattern without erasures, and of one erased whole
  // (none: the model cannot stay erased).
  ChainParameters without_erasures;
  std::optional<ChainParameters> erased_whole;
  std::vector<ChainParameters> (*starts)(const ChainHints& hints);
  ChainParameters (*of_gilbert)(double enter, double leave);
  ChainUnits (*units)(const ChainParameters& theta);
  void (*settings)(const ChainUnits& units, ModelSettings& settings);
};

void gilbert_elliott_settings(const ChainUnits& units, ModelSettings& settings) {
  settings.gilbert_elliott = {probability_of(units[0]), probability_of(units[1]),
                              probability_of(units[2]), probability_of(units[3])};
}

void markov4_settings(const ChainUnits& units, ModelSettings& settings) {
  settings.markov4 = {probability_of(units[0]), probability_of(units[1]), probability_of(units[2]),
                      probability_of(units[3]), probability_of(units[4])};
}

const HiddenModel GILBERT_ELLIOTT_FIT = {
    ModelKind::gilbert_elliott,
    GILBERT_ELLIOTT_CHAIN,
    {"--p", "--r", "--loss-bad", "--loss-good"},
    {"p", "r", "loss_bad", "loss_good"},
    {0.0, 1.0, 1.0, 0.0, 0.0},                 // never bad
    ChainParameters{0.0, 1.0, 1.0, 1.0, 0.0},  // good, and erased
    gilbert_elliott_starts,
    gilbert_elliott_of_gilbert,
    gilbert_elliott_units,
    gilbert_elliott_settings,
};

const HiddenModel MARKOV4_FIT = {
    ModelKind::markov4,
    MARKOV4_CHAIN,
    {"--p13", "--p31", "--p32", "--p23", "--p14"},
    {"p13", "p31", "p32", "p23", "p14"},
    {0.0, 1.0, 0.0, 1.0, 0.0},  // netem's defaults, never leaving state 1
    std::nullopt,               // no way out of the erased states
    markov4_starts,
    markov4_of_gilbert,
    markov4_units,
    markov4_settings,
};

// The fit of a hidden chain model; a pattern without erasures, or erased
// whole, has its exact fit (without errors). None where the model cannot
// make the pattern. `read` becomes false when the runs could not be read
// back.
std::optional<ModelFit> fit_hidden(const HiddenModel& hidden, const BurstStats& stats,
                                   const FrameRuns& runs, bool& read) {
  ChainFit chain;
  chain.converged = true;  // an exact fit
  std::optional<ChainParameters> gilbert;
  if (stats.erased() == 0) {
    chain.theta = hidden.without_erasures;
  } else if (stats.erased() == stats.frames()) {
    if (!hidden.erased_whole) {
      return std::nullopt;
    }
    chain.theta = *hidden.erased_whole;
  } else {
    const ChainHints hints = hints_of(stats);
    chain = fit_chain(hidden.chain, runs, hidden.starts(hints));
    read = read && chain.read;
    gilbert = hidden.of_gilbert(hints.gilbert_enter, hints.gilbert_leave);
  }
  const RoundedChain rounded = rounded_chain(hidden.chain, runs, chain, hidden.units, gilbert);
  ModelFit fit;
  fit.kind = hidden.kind;
  fit.parameters = hidden.chain.parameters;
  fit.settings.kind = hidden.kind;
  hidden.settings(rounded.units, fit.settings);
  for (std::size_t k = 0; k < hidden.chain.parameters; ++k) {
    fit.values.push_back({hidden.options[k], hidden.json_names[k],
                          decimal_text(rounded.units[k], 9), percent_error(rounded.errors[k])});
  }
  fit.log_likelihood = rounded.log_likelihood;
  fit.iterations = chain.iterations;
  fit.converged = chain.converged;
  return fit;
}

}  // namespace

LossFits fit_loss_models(const BurstStats& stats, const FrameRuns& runs,
                         std::optional<ModelKind> only) {
  LossFits fits;
  fits.frames = stats.frames();
  if (stats.frames() == 0) {
    fits.not_fitted.push_back("no fit: a pattern without frames");
    return fits;
  }
  const auto wanted = [&](ModelKind kind) {
    return !only || *only == kind || (*only == ModelKind::exact && kind == ModelKind::random);
  };
  if (wanted(ModelKind::random)) {
    fits.fits.push_back(fit_random(stats, runs));
  }
  if (wanted(ModelKind::gilbert)) {
    if (std::optional<ModelFit> gilbert = fit_gilbert(stats, runs)) {
      fits.fits.push_back(*gilbert);
    } else {
      fits.not_fitted.push_back("no gilbert fit: the pattern is erased whole");
    }
  }
  for (const HiddenModel* hidden : {&GILBERT_ELLIOTT_FIT, &MARKOV4_FIT}) {
    if (!wanted(hidden->kind)) {
      continue;
    }
    if (std::optional<ModelFit> fit = fit_hidden(*hidden, stats, runs, fits.read)) {
      fits.fits.push_back(*fit);
    } else {
      fits.not_fitted.push_back("no " + std::string(model_name(hidden->kind)) +
                                " fit: the pattern is erased whole");
    }
  }
  for (std::size_t i = 0; i < fits.fits.size(); ++i) {
    finish_fit(fits.fits[i], stats.frames());
    if (!fits.best || fits.fits[i].bic < fits.fits[*fits.best].bic) {
      fits.best = i;
    }
  }
  return fits;
}

std::string fit_command(const ModelFit& fit, std::uint64_t frames, const CommandChoices& choices) {
  std::string command = "quarnel-pattern generate --frames ";
  command.append(std::to_string(frames))
      .append(" --model ")
      .append(model_name(choices.model.value_or(fit.kind)));
  for (const FittedValue& value : fit.values) {
    command.append(" ").append(value.option).append(" ").append(value.text);
  }
  if (!choices.seed.empty()) {
    command.append(" --seed ").append(choices.seed);
  }
  return command.append(" like.192");
}

}  // namespace quarnel

// Fits every loss model to a measured pattern by maximum likelihood, so
// that generate can make more patterns like it, and says which fits best:
//
//   random           the rate: erased / frames
//   gilbert          the rate, and the mean burst length 1/q from the moves
//                    out of erased frames (its states are seen: the counts
//                    are the estimate)
//   gilbert-elliott  the Baum-Welch iteration over the hidden chain
//   markov4          the same, netem's four states (fit/chain_models.h)
//
// Each fit comes with the standard error of each value, its log-likelihood
// (of the rounded values, which are what generate uses) and the
// information criteria AIC = 2 k - 2 L and BIC = k ln n - 2 L for k
// parameters and n frames. The best fit is the one of lowest BIC; a model
// that adds parameters to another must gain more than their penalty.
//
// The fitted figures are the percentages generate takes, rounded to its 9
// decimals (and the mean burst to 6), so `generate --like` and the printed
// command line make the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/burst_stats.h"
#include "pattern/fit/frame_runs.h"
#include "pattern/models/model_settings.h"

namespace quarnel {

struct FittedValue {
  const char* option;     // "--rate", as generate takes it
  const char* json_name;  // "rate_percent"
  std::string text;       // the value, as generate takes it
  double standard_error;  // in the unit of the text; NaN where there is none
};

struct ModelFit {
  ModelKind kind = ModelKind::random;
  std::vector<FittedValue> values;
  ModelSettings settings;       // what generate makes of the fit
  double log_likelihood = 0.0;  // natural log, of the rounded values
  std::size_t parameters = 0;
  double aic = 0.0;
  double bic = 0.0;
  int iterations = 0;  // expectation passes, for the hidden chains
  bool converged = true;
};

struct LossFits {
  std::uint64_t frames = 0;
  std::vector<ModelFit> fits;           // random, gilbert, gilbert-elliott, markov4
  std::vector<std::string> not_fitted;  // why a model has no fit
  std::optional<std::size_t> best;      // index in fits, of lowest BIC
  bool read = true;                     // false when the runs could not be read back
};

// The models fitted, all of them or only `only` (random's fit serves
// exact). The stats and the runs must be of the same frames.
[[nodiscard]] LossFits fit_loss_models(const BurstStats& stats, const FrameRuns& runs,
                                       std::optional<ModelKind> only = std::nullopt);

// What a command line of a fit may say beside the fit: the model to run
// where it is not the fit's own (exact, with random's fitted rate), and a
// --seed.
struct CommandChoices {
  std::optional<ModelKind> model;
  std::string_view seed;  // none when empty
};

// The generate command line that makes patterns of the fit.
[[nodiscard]] std::string fit_command(const ModelFit& fit, std::uint64_t frames,
                                      const CommandChoices& choices = {});

}  // namespace quarnel

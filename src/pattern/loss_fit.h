// Fits the loss models to a measured pattern, so that generate can make
// more patterns like it:
//
//   gilbert  the rate, and the mean burst length 1/q from the moves out of
//            erased frames
//   markov4  every frame labelled with its state by the burst and gap
//            partition (gap_burst_partition.h); p_ij = n_ij / n_i
//
// The fitted figures are the percentages generate takes, rounded to its 9
// decimals (and the mean burst to 6), so `generate --like` and the printed
// command line make the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pattern/burst_stats.h"
#include "pattern/models/model_settings.h"

namespace quarnel {

struct GilbertFit {
  std::string rate;   // percent, as generate takes it
  std::string burst;  // mean burst length
  ErasureRate rate_value;
  Decimal burst_value;
};

struct Markov4Fit {
  std::string p13, p31, p32, p23, p14;  // percent, as generate takes them
  Markov4Settings settings;
};

// None for a pattern without frames, or one erased whole: no received
// frame ends a gilbert burst.
[[nodiscard]] std::optional<GilbertFit> fit_gilbert(const BurstStats& stats);
[[nodiscard]] Markov4Fit fit_markov4(const BurstStats& stats);

// The generate command line that makes patterns of the fit.
[[nodiscard]] std::string gilbert_command(const GilbertFit& fit, std::uint64_t frames);
[[nodiscard]] std::string markov4_command(const Markov4Fit& fit, std::uint64_t frames);

}  // namespace quarnel

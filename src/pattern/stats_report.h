// How `stats` shows a pattern's figures: aligned text for people, or one
// JSON object for scripts, with the same figures under the same names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "pattern/burst_stats.h"
#include "pattern/fit/loss_fit.h"

namespace quarnel {

struct StatsReport {
  std::uint64_t max_burst = 10;  // histogram rows (text)
  double frame_ms = 20.0;        // for durations in milliseconds
};

// With `fits`, the fitted models and the generate commands that make
// patterns like the one read.
void print_stats_text(std::FILE* out, const BurstStats& stats, const StatsReport& report,
                      const LossFits* fits);
void print_stats_json(std::FILE* out, const BurstStats& stats, const StatsReport& report,
                      const LossFits* fits);

}  // namespace quarnel

// How `stats` shows a pattern's figures: aligned text for people, or one
// JSON object for scripts, with the same figures under the same names.
#pragma once

#include <cstdint>
#include <cstdio>

#include "pattern/burst_stats.h"

namespace quarnel {

struct StatsReport {
  std::uint64_t max_burst = 10;  // histogram rows (text)
  double frame_ms = 20.0;        // for durations in milliseconds
  bool fit = false;              // the fitted models and their commands
};

void print_stats_text(std::FILE* out, const BurstStats& stats, const StatsReport& report);
void print_stats_json(std::FILE* out, const BurstStats& stats, const StatsReport& report);

}  // namespace quarnel

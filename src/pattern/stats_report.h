// How `stats` shows a pattern's figures: aligned text for people, or one
// JSON object for scripts.
#pragma once

#include <cstdint>
#include <cstdio>

#include "pattern/burst_stats.h"

namespace quarnel {

void print_stats_text(std::FILE* out, const BurstStats& stats, std::uint64_t max_burst);
void print_stats_json(std::FILE* out, const BurstStats& stats);

}  // namespace quarnel

// What compare sets side by side: a pattern's figures, as stats names
// them, and its distributions of burst and gap lengths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "pattern/burst_stats.h"
#include "pattern/fit/frame_runs.h"

namespace quarnel {

using LengthCounts = std::map<std::uint64_t, std::uint64_t>;  // length -> runs

struct FigureInfo {
  const char* label;      // "erasure rate %", as stats prints it
  const char* json_name;  // "erasure_rate_percent"
};

inline constexpr std::size_t FIGURE_COUNT = 13;
extern const std::array<FigureInfo, FIGURE_COUNT> FIGURES;

struct PatternFigures {
  std::uint64_t frames = 0;
  std::array<std::optional<double>, FIGURE_COUNT> values{};  // in FIGURES' order
  LengthCounts bursts;                                       // runs of erased frames
  LengthCounts gaps;  // runs of received frames between two bursts
};

// The stats and the runs must be of the same frames.
[[nodiscard]] PatternFigures figures_of(const BurstStats& stats, const FrameRuns& runs,
                                        double frame_ms);

}  // namespace quarnel

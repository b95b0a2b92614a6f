// A pattern as stats, the fits and compare take it: its statistics and,
// where a fit needs them, its runs, gathered in one pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pattern/burst_stats.h"
#include "pattern/fit/frame_runs.h"

namespace quarnel {

struct MeasuredPattern {
  BurstStats stats;
  FrameRuns runs;
  bool keep_runs = true;  // false: the runs stay empty, for a report without fits

  explicit MeasuredPattern(std::uint64_t gmin = DEFAULT_GMIN,
                           std::size_t memory_limit = FrameRuns::MEMORY_LIMIT)
      : stats(gmin), runs(memory_limit) {}

  void add(const unsigned char* erased, std::size_t count) {
    stats.add(erased, count);
    if (keep_runs) {
      runs.add(erased, count);
    }
  }
  void finish() {
    stats.finish();
    runs.finish();
  }
};

}  // namespace quarnel

// What a run is given and what it counts, and the report of a complete run:
// seven lines on standard error, the paths padded with dots so that the
// colons line up. Scripts parse these lines, so their texts never change.
#pragma once

#include <cstdint>
#include <cstdio>

#include "formats/erasure_percent.h"

namespace quarnel {

// The three paths of a run, exactly as given on the command line. Every
// message quotes them as given.
struct RunPaths {
  const char* input;    // AMR bitstream to read
  const char* pattern;  // G.192 frame-erasure pattern to read
  const char* output;   // bitstream to write
};

// The three counts of a run. 64-bit, so that a bitstream of more than 2^31
// frames (a sparse test file of a few TB, a long sweep concatenated) is
// counted right.
struct RunCounters {
  std::int64_t processed_frames = 0;  // whole frames written to the output
  std::int64_t distorted_frames = 0;  // frames marked erased
  std::int64_t pattern_wraps = 0;     // times the pattern started again
};

// Percent of the processed frames that were erased; 0 when none was
// processed, rather than 0/0.
[[nodiscard]] inline double frame_erasure_rate(const RunCounters& counters) noexcept {
  return erasure_percent(static_cast<std::uint64_t>(counters.distorted_frames),
                         static_cast<std::uint64_t>(counters.processed_frames));
}

void print_run_summary(std::FILE* stream, const RunPaths& paths, const RunCounters& counters);

}  // namespace quarnel

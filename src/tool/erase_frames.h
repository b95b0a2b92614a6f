// The frame loop: copies the whole frames of an input to an output, marking
// erased every frame whose pattern word says so.
//
// Frames are moved in blocks, but each frame takes its own pattern word in
// order, so the warnings, the counts and the frame at which a run stops are
// those of a frame-by-frame copy. Whatever stops the loop, every frame before
// the stopping point has been handed to the output.
#pragma once

#include <cstddef>
#include <cstdio>

#include "tool/error_pattern_stream.h"
#include "tool/run_counters.h"

namespace quarnel {

inline constexpr const char* PATTERN_WRAP_WARNING =
    "Warning: Error pattern file shorter than speech file \n--> wrap error pattern file\n";

enum class LoopEnd {
  input_done,      // the input holds no further whole frame
  input_failed,    // a read of the input failed
  pattern_failed,  // no pattern word, even after starting again
  invalid_word,    // a pattern word that is neither erased nor received
  output_failed,   // a write to the output failed
};

struct LoopResult {
  LoopEnd end;
  int error;  // errno of the failed read or write; 0 otherwise
};

// Frames per block: 2,048,000 bytes. Measured against dd bs=1M (medians of
// 7 alternating runs, a new output each run), larger blocks cost less on
// every filesystem: 1,024, 2,048 and 4,096 frames gave 1.26, 1.18 and
// 1.13 times dd on XFS, 1.15, 1.11 and 1.09 on ext4, 1.05, 1.03 and 1.02
// on tmpfs; 256 frames cost up to 13 % more than 1,024 on XFS. The block
// is static, so the memory stays fixed whatever the input.
inline constexpr std::size_t BLOCK_FRAMES = 4096;

// Runs the loop until the input is used up or something fails. The wrap
// warning goes to `warnings` each time the pattern starts again. Adds to
// processed_frames and distorted_frames; the wraps stay with the pattern.
LoopResult erase_frames(int input_fd, ErrorPatternStream& pattern, int output_fd,
                        RunCounters& counters, std::FILE* warnings) noexcept;

}  // namespace quarnel

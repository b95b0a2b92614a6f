// The frame loop: copies the whole frames of an input to an output, marking
// erased every frame whose pattern word says so. The input is either a
// bitstream of 250-word frames or an AMR or AMR-WB storage file, told apart
// by the storage magic at its start.
//
// Frames are moved in blocks, but each frame takes its own pattern word in
// order, so the warnings, the counts and the frame at which a run stops are
// those of a frame-by-frame copy. Whatever stops the loop, every frame before
// the stopping point has been handed to the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "formats/amr_storage.h"
#include "formats/bitstream_frame.h"
#include "quarnel/error_pattern_stream.h"
#include "quarnel/run_summary.h"

namespace quarnel {

inline constexpr const char* PATTERN_WRAP_WARNING =
    "Warning: Error pattern file shorter than speech file \n--> wrap error pattern file\n";

// Frames per block: 2,048,000 bytes. Measured against dd bs=1M (medians of
// 7 alternating runs, a new output each run), larger blocks cost less on
// every filesystem: 1,024, 2,048 and 4,096 frames gave 1.26, 1.18 and
// 1.13 times dd on XFS, 1.15, 1.11 and 1.09 on ext4, 1.05, 1.03 and 1.02
// on tmpfs; 256 frames cost up to 13 % more than 1,024 on XFS. The block
// is static, so the memory stays fixed whatever the input.
inline constexpr std::size_t BLOCK_FRAMES = 4096;
inline constexpr std::size_t BLOCK_BYTES = BLOCK_FRAMES * FRAME_BYTES;

// The first bytes of the input, read into the loop's block before the
// output is created, and what they say the input is.
struct InputStart {
  std::size_t bytes = 0;                    // bytes of the block already read
  int error = 0;                            // errno of a read that failed; the loop reports it
  bool ended = false;                       // the input ended within those bytes
  StorageMagic magic = StorageMagic::none;  // never `undecided`
};

// Reads until the magic is told, the input ends or a read fails: one read
// for a file, as few bytes as a pipe delivers when its first byte rules
// every magic out.
InputStart read_input_start(int input_fd) noexcept;

enum class LoopEnd {
  input_done,         // the input holds no further whole frame
  input_failed,       // a read of the input failed
  pattern_failed,     // no pattern word, even after starting again
  invalid_word,       // a pattern word that is neither erased nor received
  output_failed,      // a write to the output failed
  unsupported_frame,  // a storage frame of a type its file cannot carry
};

struct LoopResult {
  LoopEnd end;
  int error = 0;  // errno of the failed read or write; 0 otherwise
  // unsupported_frame: the frame (counted from 1), its byte offset in the
  // input and its type. input_done: the offset of a storage frame cut short
  // by the end of the input, or -1.
  std::int64_t frame = 0;
  std::int64_t offset = -1;
  unsigned frame_type = 0;
};

// How the loop goes about its work: the same bytes either way.
struct LoopSettings {
  // A storage file's pass over the runs of whole frames whose pattern
  // words are read already; false sends every frame the frame-by-frame
  // way, for tests that compare the two (io/fast_paths.h).
  bool fast_paths = true;
};

// Runs the loop from `start` (read by read_input_start on `input_fd`, not
// multichannel) until the input is used up or something fails. A storage
// file's magic is copied, and an erased storage frame becomes NO_DATA_FRAME.
// The wrap warning goes to `warnings` each time the pattern starts again.
// Adds to processed_frames and distorted_frames; the wraps stay with the
// pattern. A storage file's blocks may overlap (see erase_storage_frames.h):
// after a failed write the counts may then take in frames of the block after
// the one that failed, but nothing later reaches the output or the warnings.
LoopResult erase_frames(const InputStart& start, int input_fd, ErrorPatternStream& pattern,
                        int output_fd, RunCounters& counters, std::FILE* warnings,
                        const LoopSettings& settings = {}) noexcept;

// The same, for an input of which nothing has been read yet.
LoopResult erase_frames(int input_fd, ErrorPatternStream& pattern, int output_fd,
                        RunCounters& counters, std::FILE* warnings,
                        const LoopSettings& settings = {}) noexcept;

}  // namespace quarnel

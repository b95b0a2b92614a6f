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
#include "io/spare_cores.h"
#include "quarnel/error_pattern_stream.h"
#include "quarnel/run_summary.h"

namespace quarnel {

inline constexpr const char* PATTERN_WRAP_WARNING =
    "Warning: Error pattern file shorter than speech file \n--> wrap error pattern file\n";

// Frames per block. A run's first block holds FIRST_BLOCK_FRAMES, and each
// block after a full one holds twice as many as the one before, up to
// BLOCK_FRAMES (2,048,000 bytes): the block's memory is touched only as far
// as the input needs it. A short file then costs few page faults and stays
// in the cache, and a long one moves in large blocks. Against dd bs=1M
// (medians of alternating runs, a new output each run), fixed blocks of 256
// and 4,096 frames took 0.73 and 1.02 times dd on a 1-minute bitstream
// (3,000 frames) on tmpfs, 0.77 and 1.08 on ext4, but 1.50 and 1.06 on a
// 250 MiB one on ext4 (1.00 and 1.02 on tmpfs); growing from 256 to 4,096
// took 0.85 and 0.82 on the short file, 1.02 and 1.06 on the long one. The
// block is static, so the memory stays fixed whatever the input.
inline constexpr std::size_t FIRST_BLOCK_FRAMES = 256;
inline constexpr std::size_t BLOCK_FRAMES = 4096;
inline constexpr std::size_t FIRST_BLOCK_BYTES = FIRST_BLOCK_FRAMES * FRAME_BYTES;
inline constexpr std::size_t BLOCK_BYTES = BLOCK_FRAMES * FRAME_BYTES;

// The first bytes of the input, read into the loop's block before the
// output is created, and what they say the input is.
struct InputStart {
  std::size_t bytes = 0;                    // bytes of the block already read
  int error = 0;                            // errno of a read that failed; the loop reports it
  bool ended = false;                       // the input ended within those bytes
  bool whole_frame = false;                 // the first whole frame is among them
  StorageMagic magic = StorageMagic::none;  // never `undecided`
};

// The loop's block, where read_input_start leaves the input's first bytes.
[[nodiscard]] unsigned char* input_block() noexcept;

// Reads until the magic is told, the input ends or a read fails: one read
// of at most FIRST_BLOCK_BYTES for a file, as few bytes as a pipe delivers
// when its first byte rules every magic out.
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
  // way, for tests that compare the two (io/fast_paths.h). For an Ogg Opus
  // file, false keeps its stages in turn and its CRC from the tables.
  bool fast_paths = true;
  // Whether a storage or Ogg Opus file's next block is read, and its last
  // written, on threads of their own while the block between is worked on.
  io::BackgroundThreads threads = io::BackgroundThreads::when_cores_are_spare;
};

// Before the output is created, so that a run that cannot write a frame
// leaves it as it was, each returning input_done when the run may go on and
// otherwise what stops it, as the loop would have said it.
//
// Reads on from `start` until the block holds the input's first whole frame
// (and sets whole_frame), the input ends or a read fails.
LoopResult read_first_frame(InputStart& start, int input_fd) noexcept;
// Looks at the pattern word of that frame, if there is one, warning to
// `warnings` if the pattern had to start again for it; the word stays for
// the loop to take.
LoopResult check_first_word(const InputStart& start, ErrorPatternStream& pattern,
                            std::FILE* warnings) noexcept;

// After read_first_frame(), for an input without a storage magic: the
// storage format whose frames its first bytes are, without the magic line,
// when its first frame cannot be a 250-word frame (a bit word other than 0
// and 1); nullptr otherwise, as for every bitstream an encoder writes.
const StorageFormat* headless_storage_format(const InputStart& start) noexcept;

// Runs the loop from `start` (read by read_input_start on `input_fd`, not
// multichannel and not Ogg, which erase_ogg_opus reads) until the input is used up or something
// fails. A storage file's magic is copied, and an erased storage frame becomes NO_DATA_FRAME. The
// wrap warning goes to `warnings` each time the pattern starts again. Adds to processed_frames and
// distorted_frames; the wraps stay with the pattern. A storage file's blocks may overlap (see
// erase_storage_frames.h): after a failed write the counts may then take in frames of the block
// after the one that failed, but nothing later reaches the output or the warnings.
LoopResult erase_frames(const InputStart& start, int input_fd, ErrorPatternStream& pattern,
                        int output_fd, RunCounters& counters, std::FILE* warnings,
                        const LoopSettings& settings = {}) noexcept;

// The same, for an input of which nothing has been read yet.
LoopResult erase_frames(int input_fd, ErrorPatternStream& pattern, int output_fd,
                        RunCounters& counters, std::FILE* warnings,
                        const LoopSettings& settings = {}) noexcept;

}  // namespace quarnel

// The frame loop of an AMR or AMR-WB storage file, behind erase_frames().
//
// A storage file carries a frame every 20 ms, each with its own header, so
// it has many more frames, and pattern words, than a bitstream of 250-word
// frames of the same size. When the input and the pattern are regular
// files and the machine has a core to spare, each block is read and worked
// on while the one before is written by a thread of its own, so that the
// reads and the work on the frames hide behind the writes. In a sweep that
// keeps every core busy, each block is read, worked on and written in turn
// (io/spare_cores.h).
#pragma once

#include <cstdio>

#include "formats/amr_storage.h"
#include "quarnel/erase_frames.h"
#include "quarnel/error_pattern_stream.h"
#include "quarnel/run_summary.h"

namespace quarnel {

// Runs the loop over the file whose first `start.bytes` bytes, its magic
// first, are in `first_block` (BLOCK_BYTES long), and the rest in
// `input_fd`.
LoopResult erase_storage_frames(const StorageFormat& format, const InputStart& start,
                                unsigned char* first_block, int input_fd,
                                ErrorPatternStream& pattern, int output_fd, RunCounters& counters,
                                std::FILE* warnings, const LoopSettings& settings) noexcept;

}  // namespace quarnel

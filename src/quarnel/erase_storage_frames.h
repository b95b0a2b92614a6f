// The frame loop of an AMR or AMR-WB storage file, behind erase_frames().
//
// A storage file carries a frame every 20 ms, each with its own header, so
// it has many more frames, and pattern words, than a bitstream of 250-word
// frames of the same size. When the input and the pattern are regular
// files and the machine has cores to spare, its blocks go through in turn:
// one is read while the one before is worked on and the one before that is
// written, so that the work on the frames hides behind the reads and
// writes. In a sweep that keeps every core busy, each block is read,
// worked on and written in turn (io/spare_cores.h).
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

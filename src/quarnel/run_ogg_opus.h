// The run of an Ogg Opus input, from its first bytes to its report.
#pragma once

#include <span>

#include "io/file_descriptor.h"
#include "quarnel/erase_frames.h"
#include "quarnel/run_summary.h"

namespace quarnel {

// Runs the input whose first bytes, from "OggS", are in `start`; `inputs`
// are the input's and the pattern's descriptors, which the output must not
// name. The output is created once the first audio packet has its pattern
// word, so that a file refused by its headers, or a pattern without a
// word, leaves a file of the output's name as it was. Every message goes
// to standard error; the exit status.
int run_ogg_opus(const RunPaths& paths, const InputStart& start, io::FileDescriptor& input,
                 io::FileDescriptor& pattern_file, std::span<const int> inputs);

}  // namespace quarnel

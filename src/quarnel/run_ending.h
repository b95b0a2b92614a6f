// How every run of quarnel ends, whatever its input: the failures that a
// storage file's loop and an Ogg Opus file's loop both meet, said the same
// way, and the close, commit and summary of a run that read its whole input.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "io/file_descriptor.h"
#include "quarnel/error_pattern_stream.h"
#include "quarnel/output_bitstream.h"
#include "quarnel/run_summary.h"

namespace quarnel {

// perror's message for the error number `error`, not for errno's.
void report_error(const char* text, int error);

// Reports an end that every loop shares under the same names (LoopEnd and
// OggEnd): a failed read of the input, a failed write, a pattern without a
// word, an invalid word. False, and nothing said, for an end of the
// input's own kind.
template <typename End>
bool report_shared_failure(const RunPaths& paths, End end, int error) {
  if (end == End::input_failed) {
    report_error(paths.input, error);
  } else if (end == End::output_failed) {
    report_error(paths.output, error);
  } else if (end == End::pattern_failed) {
    std::fputs("Error: Error pattern file read failure\n", stderr);
  } else if (end == End::invalid_word) {
    // The text is fixed; the error number says what kind of fault it is.
    report_error("invalid pattern file", EINVAL);
  } else {
    return false;
  }
  return true;
}

// The end of a run that read its whole input. A unit (`a_unit`: "a
// frame"; `unit`: "frame") that the end of the input cut short at byte
// `cut_offset` (-1: none) is named, as it is dropped; then the inputs are
// closed, the output is put in place and the summary printed. The exit
// status.
int finish_run(const RunPaths& paths, std::int64_t cut_offset, const char* a_unit, const char* unit,
               io::FileDescriptor& input, io::FileDescriptor& pattern_file,
               const ErrorPatternStream& pattern, OutputBitstream& output, RunCounters& counters);

}  // namespace quarnel

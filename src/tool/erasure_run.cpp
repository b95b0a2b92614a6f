/*
 * Runs one erasure job from paths to exit status: 0 after a complete copy and summary, 1 after a
 * failure. Both inputs are opened first, then the output is created with their descriptors at
 * hand, and erase_frames moves the data. The helpers turn failures into messages on standard
 * error, and the summary is printed only once the output has closed without error.
 */
#include "tool/erasure_run.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "io/file_descriptor.h"
#include "io/output_file.h"
#include "tool/erase_frames.h"
#include "tool/error_pattern_stream.h"
#include "tool/run_counters.h"
#include "tool/run_summary.h"

namespace quarnel {

namespace {

void report_error(const char* text, int error) {
  // perror takes its reason from errno, which other calls may have changed since the failure, so
  // the saved number is put back first.
  errno = error;
  std::perror(text);
}

// The output is created only after both inputs are open, and refused when it
// names one of them.
io::FileDescriptor create_output(const RunPaths& paths, int input_fd, int pattern_fd) {
  // The order matters: opened.clash is an index into this array, so 0 names the input in the
  // message and 1 the pattern.
  const int inputs[] = {input_fd, pattern_fd};
  io::OpenedOutput opened = io::open_output(paths.output, inputs);
  if (opened.clash >= 0) {
    std::fprintf(stderr, "Error: Output bit stream file %s is the same file as %s\n", paths.output,
                 opened.clash == 0 ? paths.input : paths.pattern);
  } else if (opened.error != 0) {
    report_error(paths.output, opened.error);
  }
  return std::move(opened.file);
}

void report_loop_failure(const RunPaths& paths, const LoopResult& result) {
  switch (result.end) {
    case LoopEnd::input_failed:
      report_error(paths.input, result.error);
      break;
    case LoopEnd::output_failed:
      report_error(paths.output, result.error);
      break;
    case LoopEnd::pattern_failed:
      std::fputs("Error: Error pattern file read failure\n", stderr);
      break;
    case LoopEnd::invalid_word:
      // The text is fixed; the error number says what kind of fault it is.
      report_error("invalid pattern file", EINVAL);
      break;
    case LoopEnd::input_done:
      break;
  }
}

}  // namespace

int run_erasure(const RunPaths& paths) {
  io::FileDescriptor input(::open(paths.input, O_RDONLY | O_CLOEXEC));
  if (!input.is_open()) {
    std::perror(paths.input);
    return 1;
  }
  io::FileDescriptor pattern_file(::open(paths.pattern, O_RDONLY | O_CLOEXEC));
  if (!pattern_file.is_open()) {
    std::perror(paths.pattern);
    return 1;
  }
  io::FileDescriptor output = create_output(paths, input.get(), pattern_file.get());
  if (!output.is_open()) {
    return 1;
  }

  ErrorPatternStream pattern(pattern_file.get());
  RunCounters counters;
  const LoopResult result = erase_frames(input.get(), pattern, output.get(), counters, stderr);
  if (result.end != LoopEnd::input_done) {
    report_loop_failure(paths, result);
    return 1;
  }

  input.close();
  pattern_file.close();
  // Some file systems report a failed write only at close, so the output is closed explicitly and
  // the result is checked before the summary claims a complete run.
  if (const int error = output.close(); error != 0) {
    report_error(paths.output, error);
    return 1;
  }
  counters.pattern_wraps = pattern.wrap_count();
  print_run_summary(stderr, paths, counters);
  return 0;
}

}  // namespace quarnel

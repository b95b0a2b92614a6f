// quarnel IN PATTERN OUT: writes the AMR bitstream IN to OUT with every frame
// that the G.192 frame-erasure pattern PATTERN marks erased replaced by a bad
// frame, and reports the run on standard error.

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "formats/amr_storage.h"
#include "io/fast_paths.h"
#include "io/file_descriptor.h"
#include "io/output_file.h"
#include "quarnel/erase_frames.h"
#include "quarnel/error_pattern_stream.h"
#include "quarnel/run_summary.h"

namespace quarnel {
namespace {

void report_error(const char* text, int error) {
  errno = error;
  std::perror(text);
}

// The output is created only after both inputs are open, and refused when it
// names one of them.
io::FileDescriptor create_output(const RunPaths& paths, int input_fd, int pattern_fd) {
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

const char* codec_name(StorageMagic magic) {
  return magic == StorageMagic::amr_wb ? AMR_WB_STORAGE.name.data() : AMR_STORAGE.name.data();
}

void report_loop_failure(const RunPaths& paths, StorageMagic magic, const LoopResult& result) {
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
    case LoopEnd::unsupported_frame:
      std::fprintf(stderr,
                   "Error: Input bit stream file %s: frame %" PRId64 " at byte offset %" PRId64
                   " has frame type %u, which %s storage files do not carry\n",
                   paths.input, result.frame, result.offset, result.frame_type, codec_name(magic));
      break;
    case LoopEnd::input_done:
      break;
  }
}

// One whole run: open the input and the pattern, create the output, run
// the frame loop, close in that order, and report. Every message goes to
// standard error; the return value is the exit status (0 after a complete
// run, 1 after any failure).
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
  // The input's first bytes say what it is, before the output exists: a
  // file that cannot be read as asked leaves the output untouched. A read
  // failure here is reported by the loop, where it would be met anyway.
  const InputStart start = read_input_start(input.get());
  if (start.magic == StorageMagic::multichannel) {
    std::fprintf(stderr,
                 "Error: Input bit stream file %s is a multi-channel storage file; quarnel reads "
                 "single-channel AMR and AMR-WB files\n",
                 paths.input);
    return 1;
  }
  io::FileDescriptor output = create_output(paths, input.get(), pattern_file.get());
  if (!output.is_open()) {
    return 1;
  }

  ErrorPatternStream pattern(pattern_file.get());
  RunCounters counters;
  const LoopResult result =
      erase_frames(start, input.get(), pattern, output.get(), counters, stderr,
                   LoopSettings{.fast_paths = io::fast_paths_wanted()});
  if (result.end != LoopEnd::input_done) {
    report_loop_failure(paths, start.magic, result);
    return 1;
  }
  if (result.offset >= 0) {
    std::fprintf(stderr,
                 "Warning: Input bit stream file %s ends inside a frame, at byte offset %" PRId64
                 ": that frame is dropped\n",
                 paths.input, result.offset);
  }

  input.close();
  pattern_file.close();
  if (const int error = output.close(); error != 0) {
    report_error(paths.output, error);
    return 1;
  }
  counters.pattern_wraps = pattern.wrap_count();
  print_run_summary(stderr, paths, counters);
  return 0;
}

}  // namespace
}  // namespace quarnel

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs(
        "Usage: quarnel [AMR bitstream (i)] [G.192 FER errpat (i)] "
        "[AMR bitstream speech with errors (o)] \n",
        stderr);
    return 1;
  }
  // An output pipe whose reader has gone is a failed write to report, not a
  // silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  return quarnel::run_erasure({argv[1], argv[2], argv[3]});
}

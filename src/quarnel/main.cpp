// quarnel IN PATTERN OUT: writes the AMR bitstream IN to OUT with every frame
// that the G.192 frame-erasure pattern PATTERN marks erased replaced by a bad
// frame, and reports the run on standard error.

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "formats/amr_storage.h"
#include "formats/shell_word.h"
#include "io/fast_paths.h"
#include "io/file_descriptor.h"
#include "io/write_signals.h"
#include "quarnel/erase_frames.h"
#include "quarnel/error_pattern_stream.h"
#include "quarnel/output_bitstream.h"
#include "quarnel/run_ending.h"
#include "quarnel/run_ogg_opus.h"
#include "quarnel/run_summary.h"

namespace quarnel {
namespace {

const char* codec_name(StorageMagic magic) {
  return magic == StorageMagic::amr_wb ? AMR_WB_STORAGE.name.data() : AMR_STORAGE.name.data();
}

void report_loop_failure(const RunPaths& paths, StorageMagic magic, const LoopResult& result) {
  switch (result.end) {
    case LoopEnd::input_failed:
    case LoopEnd::pattern_failed:
    case LoopEnd::invalid_word:
    case LoopEnd::output_failed:
      (void)report_shared_failure(paths, result.end, result.error);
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

// A storage file without its magic line would be read as 250-word frames
// and written as what no decoder reads: the run goes on, as for any input,
// but the user learns what the file is and how to mend it.
void warn_of_missing_magic(const char* input, const StorageFormat& format) {
  const std::string_view magic = format.magic.substr(0, format.magic.size() - 1);  // no '\n'
  const std::string path = shell_word(input);
  std::fprintf(stderr,
               "Warning: Input bit stream file %s does not hold frames of 250 words: its first "
               "bytes look like %s storage frames without the file's first line \"%.*s\"; if "
               "so, add the line: printf '%.*s\\n' | cat - %s > fixed.%s\n",
               input, format.name.data(), static_cast<int>(magic.size()), magic.data(),
               static_cast<int>(magic.size()), magic.data(), path.c_str(),
               format.codec == AmrCodec::amr_wb ? "awb" : "amr");
}

// One whole run: open the input and the pattern, read the first frame and
// its pattern word, create the output, run the frame loop, close in that
// order, and report. Every message goes to standard error; the return value
// is the exit status (0 after a complete run, 1 after any failure).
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
  // The input's first bytes say what it is. A read failure here is
  // reported where the loop would meet it anyway.
  InputStart start = read_input_start(input.get());
  if (start.magic == StorageMagic::multichannel) {
    std::fprintf(stderr,
                 "Error: Input bit stream file %s is a multi-channel storage file; quarnel reads "
                 "single-channel AMR and AMR-WB files\n",
                 paths.input);
    return 1;
  }
  const int inputs[] = {input.get(), pattern_file.get()};
  if (output_is_an_input(paths, inputs)) {
    return 1;
  }
  if (start.magic == StorageMagic::ogg) {
    return run_ogg_opus(paths, start, input, pattern_file, inputs);
  }
  // The output is created only once there is a first frame to write: a run
  // that fails before (an empty or invalid pattern, or an earlier output
  // given as the pattern and the pattern as the output) leaves a file of the
  // output's name as it was.
  if (const LoopResult read = read_first_frame(start, input.get());
      read.end != LoopEnd::input_done) {
    report_loop_failure(paths, start.magic, read);
    return 1;
  }
  if (const StorageFormat* headless = headless_storage_format(start)) {
    warn_of_missing_magic(paths.input, *headless);
  }
  ErrorPatternStream pattern(pattern_file.get());
  if (const LoopResult word = check_first_word(start, pattern, stderr);
      word.end != LoopEnd::input_done) {
    report_loop_failure(paths, start.magic, word);
    return 1;
  }
  OutputBitstream output = OutputBitstream::open(paths, inputs);
  if (!output.is_open()) {
    return 1;
  }

  RunCounters counters;
  const LoopResult result = erase_frames(start, input.get(), pattern, output.fd(), counters, stderr,
                                         LoopSettings{.fast_paths = io::fast_paths_wanted(),
                                                      .threads = io::background_threads_wanted()});
  if (result.end == LoopEnd::output_failed) {
    // The output could not be completed: an old file stays as it was.
    output.discard();
    report_loop_failure(paths, start.magic, result);
    return 1;
  }
  if (result.end != LoopEnd::input_done) {
    // The frames before the failure are kept, as they are on a stream.
    report_loop_failure(paths, start.magic, result);
    (void)output.commit(paths.output);
    return 1;
  }
  return finish_run(paths, result.offset, "a frame", "frame", input, pattern_file, pattern, output,
                    counters);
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
  quarnel::io::make_write_signals_failures();
  return quarnel::run_erasure({argv[1], argv[2], argv[3]});
}

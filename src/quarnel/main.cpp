// quarnel IN PATTERN OUT: writes the AMR bitstream IN to OUT with every frame
// that the G.192 frame-erasure pattern PATTERN marks erased replaced by a bad
// frame, and reports the run on standard error.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <span>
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
#include "quarnel/erase_ogg_opus.h"
#include "quarnel/error_pattern_stream.h"
#include "quarnel/output_bitstream.h"
#include "quarnel/run_summary.h"

namespace quarnel {
namespace {

void report_error(const char* text, int error) {
  errno = error;
  std::perror(text);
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

// The output of an Ogg Opus run, opened when the loop asks for it.
class OggOutput final : public LazyOutput {
 public:
  OggOutput(const RunPaths& paths, std::span<const int> inputs) noexcept
      : paths_(paths), inputs_(inputs) {}

  int create() noexcept override {
    output_ = OutputBitstream::open(paths_, inputs_);
    return output_.is_open() ? output_.fd() : -1;
  }

  OutputBitstream& output() noexcept { return output_; }

 private:
  const RunPaths& paths_;
  std::span<const int> inputs_;
  OutputBitstream output_;
};

void report_ogg_failure(const RunPaths& paths, const OggResult& result) {
  switch (result.end) {
    case OggEnd::input_failed:
      report_error(paths.input, result.error);
      break;
    case OggEnd::output_failed:
      report_error(paths.output, result.error);
      break;
    case OggEnd::pattern_failed:
      std::fputs("Error: Error pattern file read failure\n", stderr);
      break;
    case OggEnd::invalid_word:
      report_error("invalid pattern file", EINVAL);
      break;
    case OggEnd::not_opus:
      std::fprintf(stderr,
                   "Error: Input bit stream file %s is an Ogg file whose first stream is not "
                   "Opus; quarnel reads Ogg Opus files\n",
                   paths.input);
      break;
    case OggEnd::multiplexed:
      std::fprintf(stderr,
                   "Error: Input bit stream file %s multiplexes more than one logical stream (a "
                   "second one at byte offset %" PRId64
                   "); quarnel reads Ogg Opus files of one stream at a time\n",
                   paths.input, result.offset);
      break;
    case OggEnd::link_not_opus:
      std::fprintf(stderr,
                   "Error: Input bit stream file %s: the chained stream at byte offset %" PRId64
                   " is not Opus; quarnel reads Ogg Opus files\n",
                   paths.input, result.offset);
      break;
    case OggEnd::damaged_page:
      std::fprintf(stderr,
                   "Error: Input bit stream file %s: damaged Ogg page at byte offset %" PRId64
                   ": %s\n",
                   paths.input, result.offset, result.reason);
      break;
    case OggEnd::bad_packet:
      std::fprintf(stderr,
                   "Error: Input bit stream file %s: packet %" PRId64
                   ", which ends on the page at byte offset %" PRId64
                   ", is not an Opus packet that can be concealed\n",
                   paths.input, result.packet, result.offset);
      break;
    case OggEnd::page_overflow:
      std::fprintf(stderr,
                   "Error: Input bit stream file %s: the page at byte offset %" PRId64
                   " cannot hold the concealments of its packets\n",
                   paths.input, result.offset);
      break;
    case OggEnd::output_not_created:
    case OggEnd::input_done:
      break;
  }
}

// The run of an Ogg Opus input, whose first bytes are in `start`. The
// output is created once the first audio packet has its pattern word, so
// that a file refused by its headers, or a pattern without a word, leaves
// a file of the output's name as it was.
int run_ogg_opus(const RunPaths& paths, const InputStart& start, io::FileDescriptor& input,
                 io::FileDescriptor& pattern_file, std::span<const int> inputs) {
  OggOutput lazy(paths, inputs);
  ErrorPatternStream pattern(pattern_file.get());
  RunCounters counters;
  const OggResult result =
      erase_ogg_opus(start, input_block(), input.get(), pattern, lazy, counters, stderr,
                     LoopSettings{.fast_paths = io::fast_paths_wanted(),
                                  .threads = io::background_threads_wanted()});
  OutputBitstream& output = lazy.output();
  // A file that is not one Opus stream is refused whole, even when that is
  // found only at a later link; so is a run whose writes failed.
  // So is a run stopped before the first audio packet had its word, whose
  // output exists only when the header pages were too large to hold back.
  if (result.end == OggEnd::output_failed || result.end == OggEnd::not_opus ||
      result.end == OggEnd::multiplexed || result.end == OggEnd::link_not_opus ||
      (result.end != OggEnd::input_done && result.before_first_word)) {
    output.discard();
    report_ogg_failure(paths, result);
    return 1;
  }
  if (result.end != OggEnd::input_done) {
    // The pages before the failure are kept, as they are on a stream.
    report_ogg_failure(paths, result);
    if (output.is_open()) {
      (void)output.commit(paths.output);
    }
    return 1;
  }
  if (result.offset >= 0) {
    std::fprintf(
        stderr,
        "Warning: Input bit stream file %s ends inside an Ogg page, at byte offset %" PRId64
        ": that page is dropped\n",
        paths.input, result.offset);
  }
  input.close();
  pattern_file.close();
  if (!output.commit(paths.output)) {
    return 1;
  }
  counters.pattern_wraps = pattern.wrap_count();
  print_run_summary(stderr, paths, counters);
  return 0;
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
  if (result.offset >= 0) {
    std::fprintf(stderr,
                 "Warning: Input bit stream file %s ends inside a frame, at byte offset %" PRId64
                 ": that frame is dropped\n",
                 paths.input, result.offset);
  }

  input.close();
  pattern_file.close();
  if (!output.commit(paths.output)) {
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
  quarnel::io::make_write_signals_failures();
  return quarnel::run_erasure({argv[1], argv[2], argv[3]});
}

#include "quarnel/run_ogg_opus.h"

#include <cinttypes>
#include <cstdio>

#include "io/fast_paths.h"
#include "quarnel/erase_ogg_opus.h"
#include "quarnel/error_pattern_stream.h"
#include "quarnel/lazy_output.h"
#include "quarnel/output_bitstream.h"
#include "quarnel/run_ending.h"

namespace quarnel {
namespace {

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
    case OggEnd::output_failed:
    case OggEnd::pattern_failed:
    case OggEnd::invalid_word:
      (void)report_shared_failure(paths, result.end, result.error);
      break;
    case OggEnd::input_shortened:
      std::fprintf(stderr, "Error: Input bit stream file %s became shorter while it was read\n",
                   paths.input);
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

}  // namespace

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
  // So is a run whose input was shortened under it: bytes written before
  // may have been read where the file was already cut.
  if (result.end == OggEnd::output_failed || result.end == OggEnd::input_shortened ||
      result.end == OggEnd::not_opus || result.end == OggEnd::multiplexed ||
      result.end == OggEnd::link_not_opus ||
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
  return finish_run(paths, result.offset, "an Ogg page", "page", input, pattern_file, pattern,
                    output, counters);
}

}  // namespace quarnel

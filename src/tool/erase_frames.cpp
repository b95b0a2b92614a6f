#include "tool/erase_frames.h"

#include "formats/bitstream_frame.h"
#include "io/transfer.h"

namespace quarnel {

namespace {

int write_frames(int output_fd, const BitstreamFrame* first, std::size_t count) noexcept {
  return io::write_all(output_fd, first, count * FRAME_BYTES);
}

// Applies the pattern to the block's frames and writes them. Returns
// input_done when every frame was handled and written.
LoopResult erase_block(BitstreamFrame* block, std::size_t frames, ErrorPatternStream& pattern,
                       int output_fd, RunCounters& counters, std::FILE* warnings) noexcept {
  std::size_t unwritten = 0;  // first frame of the block not yet written
  LoopEnd stop = LoopEnd::input_done;
  std::size_t i = 0;
  for (; i < frames; ++i) {
    const PatternRead next = pattern.next_word();
    if (next.rewound) [[unlikely]] {
      // The frames before the wrap reach the output before its warning, as
      // in a frame-by-frame copy: a full disk stops the run before it warns.
      if (const int error = write_frames(output_fd, block + unwritten, i - unwritten)) {
        return {LoopEnd::output_failed, error};
      }
      unwritten = i;
      std::fputs(PATTERN_WRAP_WARNING, warnings);
    }
    if (!next.ok) [[unlikely]] {
      stop = LoopEnd::pattern_failed;
      break;
    }
    const PatternWord kind = classify_pattern_word(next.word);
    if (kind == PatternWord::invalid) [[unlikely]] {
      stop = LoopEnd::invalid_word;
      break;
    }
    if (kind == PatternWord::erased) {
      mark_erased(block[i]);
      ++counters.distorted_frames;
    }
    ++counters.processed_frames;
  }
  if (const int error = write_frames(output_fd, block + unwritten, i - unwritten)) {
    return {LoopEnd::output_failed, error};
  }
  return {stop, 0};
}

}  // namespace

LoopResult erase_frames(int input_fd, ErrorPatternStream& pattern, int output_fd,
                        RunCounters& counters, std::FILE* warnings) noexcept {
  // Half a megabyte: kept out of the stack, whose limit a user may have set
  // low. The program runs one loop at a time.
  static BitstreamFrame block[BLOCK_FRAMES];
  for (;;) {
    const io::ReadResult got = io::read_fully(input_fd, block, sizeof block);
    const LoopResult done =
        erase_block(block, got.bytes / FRAME_BYTES, pattern, output_fd, counters, warnings);
    if (done.end != LoopEnd::input_done) {
      return done;
    }
    if (got.error != 0) {
      return {LoopEnd::input_failed, got.error};
    }
    // A short block is the end of the input; the bytes of a partial last
    // frame in it form no frame and are dropped.
    if (got.bytes < sizeof block) {
      return {LoopEnd::input_done, 0};
    }
  }
}

}  // namespace quarnel

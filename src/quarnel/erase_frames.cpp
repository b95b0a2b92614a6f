#include "quarnel/erase_frames.h"

#include <algorithm>
#include <cstdint>

#include "io/transfer.h"
#include "quarnel/erase_storage_frames.h"

namespace quarnel {

namespace {

// 2,048,000 bytes: kept out of the stack, whose limit a user may have set
// low. The program runs one loop at a time, and both kinds of input share
// the block: it holds the first bytes, read before the input's kind is known.
BitstreamFrame block_frames[BLOCK_FRAMES];

unsigned char* block_bytes() noexcept { return reinterpret_cast<unsigned char*>(block_frames); }

int write_frames(int output_fd, const BitstreamFrame* first, std::size_t count) noexcept {
  return io::write_all(output_fd, first, count * FRAME_BYTES);
}

// Applies the pattern to the block's 250-word frames and writes them.
// Returns input_done when every frame was handled and written.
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
  return {stop};
}

LoopResult erase_bitstream_frames(const InputStart& start, int input_fd,
                                  ErrorPatternStream& pattern, int output_fd, RunCounters& counters,
                                  std::FILE* warnings) noexcept {
  std::size_t have = start.bytes;
  int error = start.error;
  bool ended = start.ended;
  std::size_t size = FIRST_BLOCK_BYTES;
  for (;;) {
    if (!ended && error == 0) {
      const io::ReadResult got = io::read_fully(input_fd, block_bytes() + have, size - have);
      have += got.bytes;
      error = got.error;
    }
    const LoopResult done =
        erase_block(block_frames, have / FRAME_BYTES, pattern, output_fd, counters, warnings);
    if (done.end != LoopEnd::input_done) {
      return done;
    }
    if (error != 0) {
      return {LoopEnd::input_failed, error};
    }
    // A short block is the end of the input; the bytes of a partial last
    // frame in it form no frame and are dropped.
    if (ended || have < size) {
      return {LoopEnd::input_done};
    }
    have = 0;
    size = std::min(2 * size, BLOCK_BYTES);
  }
}

}  // namespace

unsigned char* input_block() noexcept { return block_bytes(); }

InputStart read_input_start(int input_fd) noexcept {
  unsigned char* const block = block_bytes();
  InputStart start;
  for (;;) {
    const io::ReadResult got =
        io::read_some(input_fd, block + start.bytes, FIRST_BLOCK_BYTES - start.bytes);
    start.bytes += got.bytes;
    start.error = got.error;
    start.ended = got.error == 0 && got.bytes == 0;
    start.magic = match_storage_magic(block, start.bytes);
    if (start.magic != StorageMagic::undecided) {
      return start;
    }
    if (start.error != 0 || start.ended) {
      start.magic = StorageMagic::none;
      return start;
    }
  }
}

LoopResult read_first_frame(InputStart& start, int input_fd) noexcept {
  const unsigned char* const block = block_bytes();
  const StorageFormat* const format = start.magic == StorageMagic::amr      ? &AMR_STORAGE
                                      : start.magic == StorageMagic::amr_wb ? &AMR_WB_STORAGE
                                                                            : nullptr;
  // A storage frame's size is known once its header byte is.
  const std::size_t header_end = format != nullptr ? format->magic.size() + 1 : 0;
  std::size_t frame_end = format != nullptr ? header_end : FRAME_BYTES;
  for (;;) {
    if (format != nullptr && frame_end == header_end && start.bytes >= header_end) {
      const unsigned type = frame_type_of(block[header_end - 1]);
      const std::size_t size = format->frame_bytes[type];
      if (size == 0) {
        return {LoopEnd::unsupported_frame, 0, 1, static_cast<std::int64_t>(header_end - 1), type};
      }
      frame_end = header_end - 1 + size;
    }
    if (start.bytes >= frame_end) {
      start.whole_frame = true;
      return {LoopEnd::input_done};
    }
    if (start.error != 0) {
      return {LoopEnd::input_failed, start.error};
    }
    if (start.ended) {
      return {LoopEnd::input_done};
    }
    const io::ReadResult got =
        io::read_some(input_fd, block_bytes() + start.bytes, FIRST_BLOCK_BYTES - start.bytes);
    start.bytes += got.bytes;
    start.error = got.error;
    start.ended = got.error == 0 && got.bytes == 0;
  }
}

LoopResult check_first_word(const InputStart& start, ErrorPatternStream& pattern,
                            std::FILE* warnings) noexcept {
  if (!start.whole_frame) {
    return {LoopEnd::input_done};
  }
  const PatternRead first = pattern.peek_word();
  if (first.rewound) {
    std::fputs(PATTERN_WRAP_WARNING, warnings);
  }
  if (!first.ok) {
    return {LoopEnd::pattern_failed};
  }
  if (classify_pattern_word(first.word) == PatternWord::invalid) {
    return {LoopEnd::invalid_word};
  }
  return {LoopEnd::input_done};
}

const StorageFormat* headless_storage_format(const InputStart& start) noexcept {
  if (start.magic != StorageMagic::none ||
      bit_words_are_binary(block_bytes(), std::min(start.bytes, FRAME_BYTES))) {
    return nullptr;
  }
  return headless_storage_format(block_bytes(), start.bytes);
}

LoopResult erase_frames(const InputStart& start, int input_fd, ErrorPatternStream& pattern,
                        int output_fd, RunCounters& counters, std::FILE* warnings,
                        const LoopSettings& settings) noexcept {
  switch (start.magic) {
    case StorageMagic::amr:
      return erase_storage_frames(AMR_STORAGE, start, block_bytes(), input_fd, pattern, output_fd,
                                  counters, warnings, settings);
    case StorageMagic::amr_wb:
      return erase_storage_frames(AMR_WB_STORAGE, start, block_bytes(), input_fd, pattern,
                                  output_fd, counters, warnings, settings);
    default:
      return erase_bitstream_frames(start, input_fd, pattern, output_fd, counters, warnings);
  }
}

LoopResult erase_frames(int input_fd, ErrorPatternStream& pattern, int output_fd,
                        RunCounters& counters, std::FILE* warnings,
                        const LoopSettings& settings) noexcept {
  return erase_frames(read_input_start(input_fd), input_fd, pattern, output_fd, counters, warnings,
                      settings);
}

}  // namespace quarnel

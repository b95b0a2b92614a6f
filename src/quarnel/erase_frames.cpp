#include "quarnel/erase_frames.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include <sys/stat.h>

#include "io/background_transfer.h"
#include "io/transfer.h"
#include "io/write_behind.h"

namespace quarnel {

namespace {

// 2,048,000 bytes: kept out of the stack, whose limit a user may have set
// low. The program runs one loop at a time, and both kinds of input share
// the block.
BitstreamFrame block_frames[BLOCK_FRAMES];

unsigned char* block_bytes() noexcept { return reinterpret_cast<unsigned char*>(block_frames); }

// A storage file's blocks take turns with these two: one is read while the
// one before it is worked on and the one before that is written. Untouched,
// so costing no memory, in a run of 250-word frames or of a single block.
alignas(64) unsigned char spare_blocks[2][BLOCK_BYTES];

// Room left at the start of each block after the first for the start of a
// frame that the block before cut off: more than the longest frame.
constexpr std::size_t CARRY_ROOM = 64;

// The longest frame of either storage format, header included: a frame that
// starts this far before the end of the bytes read is whole.
constexpr std::size_t LONGEST_FRAME = 61;
static_assert(CARRY_ROOM > LONGEST_FRAME);

// How many of the first `count` words say received: eight bytes at a time,
// as most frames are received.
std::size_t received_words(const unsigned char* words, std::size_t count) noexcept {
  constexpr unsigned char LOW = PATTERN_GOOD_FRAME & 0xFFU;
  constexpr unsigned char HIGH = PATTERN_GOOD_FRAME >> 8U;
  constexpr auto RECEIVED_FOUR = std::bit_cast<std::uint64_t>(
      std::array<unsigned char, 8>{LOW, HIGH, LOW, HIGH, LOW, HIGH, LOW, HIGH});
  std::size_t n = 0;
  for (; n + 4 <= count; n += 4) {
    std::uint64_t four = 0;
    std::memcpy(&four, words + n * WORD_BYTES, sizeof four);
    if (four != RECEIVED_FOUR) {
      break;
    }
  }
  while (n < count && load_word(words + n * WORD_BYTES) == PATTERN_GOOD_FRAME) {
    ++n;
  }
  return n;
}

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
  for (;;) {
    if (!ended && error == 0) {
      const io::ReadResult got = io::read_fully(input_fd, block_bytes() + have, BLOCK_BYTES - have);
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
    if (ended || have < BLOCK_BYTES) {
      return {LoopEnd::input_done};
    }
    have = 0;
  }
}

// The output of a block of storage frames, built in the block itself: a
// NO_DATA frame is never longer than the frame it replaces, so the kept
// frames only ever move towards the start. Runs of received frames move in
// one piece, and not at all before the block's first erasure.
class CompactedOutput {
 public:
  // The block's output begins at `start`.
  CompactedOutput(unsigned char* block, std::size_t start, io::WriteBehind& writer) noexcept
      : block_(block), writer_(writer), written_(start), end_(start), kept_(start) {}

  // Replaces the frame of `size` bytes at `frame` by a NO_DATA frame.
  void replace(std::size_t frame, std::size_t size) noexcept {
    keep_until(frame);
    block_[end_++] = NO_DATA_FRAME;
    kept_ = frame + size;
  }

  // Writes everything before `frame` before returning, after the block
  // handed over before. Returns 0 or the errno of the first failed write.
  int write_until(std::size_t frame) noexcept {
    keep_until(frame);
    const int error = writer_.write_now(block_ + written_, end_ - written_);
    written_ = end_;
    return error;
  }

  // Hands everything before `frame` over to be written while the next
  // block is read; the block stays as it is until then. Returns 0 or the
  // errno of a write that failed before.
  int write_later_until(std::size_t frame) noexcept {
    keep_until(frame);
    const int error = writer_.write_later(block_ + written_, end_ - written_);
    written_ = end_;
    return error;
  }

 private:
  void keep_until(std::size_t frame) noexcept {
    if (end_ != kept_) {
      std::memmove(block_ + end_, block_ + kept_, frame - kept_);
    }
    end_ += frame - kept_;
    kept_ = frame;
  }

  unsigned char* block_;
  io::WriteBehind& writer_;
  std::size_t written_;  // output bytes written
  std::size_t end_;      // output bytes ready
  std::size_t kept_;     // first input byte not yet in the output
};

LoopResult erase_storage_frames(const StorageFormat& format, const InputStart& start, int input_fd,
                                ErrorPatternStream& pattern, int output_fd, RunCounters& counters,
                                std::FILE* warnings) noexcept {
  unsigned char* block = block_bytes();
  unsigned char* reading = spare_blocks[0];  // the next block
  unsigned char* spare = spare_blocks[1];    // the block before, being written
  io::WriteBehind writer(output_fd);
  // The next block is read during the work on this one only from a regular
  // file: a pipe may hold its next bytes back for as long as its writer
  // likes, and a run that stops early must not wait for them.
  struct stat input_status {};
  const bool read_ahead = ::fstat(input_fd, &input_status) == 0 && S_ISREG(input_status.st_mode);
  io::BackgroundTransfer reader;
  constexpr std::size_t READ_SIZE = BLOCK_BYTES - CARRY_ROOM;

  // By header byte, so that a frame's size is one read away from its header.
  std::array<std::uint8_t, 256> frame_bytes{};
  for (std::size_t header = 0; header < frame_bytes.size(); ++header) {
    frame_bytes[header] = format.frame_bytes[frame_type_of(static_cast<unsigned char>(header))];
  }
  std::size_t have = start.bytes;
  int error = start.error;
  bool ended = start.ended;
  if (!ended && error == 0) {
    const io::ReadResult got = io::read_fully(input_fd, block + have, BLOCK_BYTES - have);
    have += got.bytes;
    error = got.error;
    ended = have < BLOCK_BYTES;
  }
  std::size_t output_start = 0;          // the block's first byte of output
  std::size_t at = format.magic.size();  // the next frame's first byte, in the block
  std::int64_t block_offset = 0;         // the block's first byte, in the input
  std::int64_t frame_number = 0;
  for (;;) {
    if (read_ahead && !ended && error == 0) {
      reader.start_read(input_fd, reading + CARRY_ROOM, READ_SIZE);
    }
    CompactedOutput output(block, output_start, writer);
    while (at < have) {
      // The common case in a run: whole frames, well inside the block,
      // whose words are read already and say received or erased. Anything
      // else goes to the frame-by-frame path below, one frame at a time.
      const unsigned char* const words = pattern.ready_data();
      const std::size_t ready = pattern.ready_words();
      const std::size_t inside = have > LONGEST_FRAME ? have - LONGEST_FRAME : 0;
      std::size_t taken = 0;
      std::int64_t erased = 0;
      if (at < inside && taken < ready) {
        unsigned char header = block[at];
        std::size_t size = frame_bytes[header];
        while (size != 0) {
          // An encoder keeps its mode for long stretches: while the header
          // stays, so does the size, and the steps from frame to frame do
          // not wait for the header reads.
          const std::size_t received =
              taken + received_words(words + taken * WORD_BYTES, ready - taken);
          while (taken < received && at < inside) {
            at += size;
            ++taken;
            if (block[at] != header) {
              header = block[at];
              size = frame_bytes[header];
              if (size == 0) {
                break;
              }
            }
          }
          if (taken == ready || at >= inside || size == 0 || taken < received ||
              load_word(words + taken * WORD_BYTES) != PATTERN_ERASED_FRAME) {
            break;
          }
          output.replace(at, size);
          ++erased;
          at += size;
          ++taken;
          header = block[at];
          size = frame_bytes[header];
        }
      }
      pattern.take(taken);
      counters.processed_frames += static_cast<std::int64_t>(taken);
      counters.distorted_frames += erased;
      frame_number += static_cast<std::int64_t>(taken);
      if (at >= have) {
        break;
      }

      const unsigned type = frame_type_of(block[at]);
      const std::size_t size = frame_bytes[block[at]];
      if (size == 0) [[unlikely]] {
        if (const int failed = output.write_until(at)) {
          return {LoopEnd::output_failed, failed};
        }
        return {LoopEnd::unsupported_frame, 0, frame_number + 1,
                block_offset + static_cast<std::int64_t>(at), type};
      }
      if (size > have - at) {
        break;
      }
      const PatternRead next = pattern.next_word();
      if (next.rewound) [[unlikely]] {
        if (const int failed = output.write_until(at)) {
          return {LoopEnd::output_failed, failed};
        }
        std::fputs(PATTERN_WRAP_WARNING, warnings);
      }
      if (!next.ok) [[unlikely]] {
        if (const int failed = output.write_until(at)) {
          return {LoopEnd::output_failed, failed};
        }
        return {LoopEnd::pattern_failed};
      }
      const PatternWord kind = classify_pattern_word(next.word);
      if (kind == PatternWord::invalid) [[unlikely]] {
        if (const int failed = output.write_until(at)) {
          return {LoopEnd::output_failed, failed};
        }
        return {LoopEnd::invalid_word};
      }
      if (kind == PatternWord::erased) {
        output.replace(at, size);
        ++counters.distorted_frames;
      }
      ++counters.processed_frames;
      ++frame_number;
      at += size;
    }
    if (error != 0 || ended) {
      if (const int failed = output.write_until(at)) {
        return {LoopEnd::output_failed, failed};
      }
    } else if (const int failed = output.write_later_until(at)) {
      return {LoopEnd::output_failed, failed};
    }
    if (error != 0) {
      return {LoopEnd::input_failed, error};
    }
    if (ended) {
      // Bytes left after the last whole frame are a frame the end of the
      // file cut short: dropped, like a partial 250-word frame, but named.
      const std::int64_t cut = at < have ? block_offset + static_cast<std::int64_t>(at) : -1;
      return {LoopEnd::input_done, 0, 0, cut};
    }
    const io::ReadResult got =
        read_ahead ? reader.wait() : io::read_fully(input_fd, reading + CARRY_ROOM, READ_SIZE);
    // The start of a frame that runs into the next block goes first in it.
    const std::size_t carried = have - at;
    std::memcpy(reading + CARRY_ROOM - carried, block + at, carried);
    block_offset += static_cast<std::int64_t>(at) - static_cast<std::int64_t>(CARRY_ROOM - carried);
    unsigned char* const handed_over = block;
    block = reading;
    reading = spare;
    spare = handed_over;
    at = CARRY_ROOM - carried;
    output_start = at;
    have = CARRY_ROOM + got.bytes;
    error = got.error;
    ended = got.bytes < READ_SIZE;
  }
}

}  // namespace

InputStart read_input_start(int input_fd) noexcept {
  unsigned char* const block = block_bytes();
  InputStart start;
  for (;;) {
    const io::ReadResult got =
        io::read_some(input_fd, block + start.bytes, BLOCK_BYTES - start.bytes);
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

LoopResult erase_frames(const InputStart& start, int input_fd, ErrorPatternStream& pattern,
                        int output_fd, RunCounters& counters, std::FILE* warnings) noexcept {
  switch (start.magic) {
    case StorageMagic::amr:
      return erase_storage_frames(AMR_STORAGE, start, input_fd, pattern, output_fd, counters,
                                  warnings);
    case StorageMagic::amr_wb:
      return erase_storage_frames(AMR_WB_STORAGE, start, input_fd, pattern, output_fd, counters,
                                  warnings);
    default:
      return erase_bitstream_frames(start, input_fd, pattern, output_fd, counters, warnings);
  }
}

LoopResult erase_frames(int input_fd, ErrorPatternStream& pattern, int output_fd,
                        RunCounters& counters, std::FILE* warnings) noexcept {
  return erase_frames(read_input_start(input_fd), input_fd, pattern, output_fd, counters, warnings);
}

}  // namespace quarnel

#include "quarnel/erase_storage_frames.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "io/regular_file.h"
#include "io/transfer.h"
#include "io/write_behind.h"
#include "quarnel/block_carry.h"

namespace quarnel {

namespace {

// The first block takes turns with this one: one is read and worked on
// while the other is written. Untouched, so costing no memory, in a run of
// 250-word frames or of a single block.
alignas(64) unsigned char spare_block[BLOCK_BYTES];

// Room left at the start of each block after the first for the start of a
// frame that the block before cut off: more than the longest frame. The
// rest of the block is read.
constexpr std::size_t CARRY_ROOM = 64;
static_assert(CARRY_ROOM > LONGEST_STORAGE_FRAME);
constexpr std::size_t READ_SIZE = BLOCK_BYTES - CARRY_ROOM;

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

}  // namespace

LoopResult erase_storage_frames(const StorageFormat& format, const InputStart& start,
                                unsigned char* first_block, int input_fd,
                                ErrorPatternStream& pattern, int output_fd, RunCounters& counters,
                                std::FILE* warnings, const LoopSettings& settings) noexcept {
  unsigned char* block = first_block;
  unsigned char* other = spare_block;  // the block before, being written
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
  // A block's write goes on behind the read of the next block and the work
  // on it only when there is a next block, both inputs are regular files (a
  // loop that waits on a pipe's writer gains nothing from a thread), and a
  // core is spare for the writer (io/spare_cores.h). The next block is read
  // in this thread, not ahead in another: the work on its frames then finds
  // it in this core's cache, which makes the run faster than a reader
  // thread ahead of it did, on ext4 and on tmpfs alike.
  const bool write_behind = !ended && error == 0 && io::is_regular_file(input_fd) &&
                            io::is_regular_file(pattern.fd()) &&
                            io::use_background_threads(settings.threads, 1);
  io::WriteBehind writer(output_fd);
  std::size_t output_start = 0;          // the block's first byte of output
  std::size_t at = format.magic.size();  // the next frame's first byte, in the block
  std::int64_t block_offset = 0;         // the block's first byte, in the input
  std::int64_t frame_number = 0;
  for (;;) {
    CompactedOutput output(block, output_start, writer);
    while (at < have) {
      // The common case in a run: whole frames, well inside the block,
      // whose words are read already and say received or erased. Anything
      // else goes to the frame-by-frame path below, one frame at a time.
      const unsigned char* const words = pattern.ready_data();
      const std::size_t ready = pattern.ready_words();
      const std::size_t inside = have > LONGEST_STORAGE_FRAME ? have - LONGEST_STORAGE_FRAME : 0;
      std::size_t taken = 0;
      std::int64_t erased = 0;
      if (settings.fast_paths && at < inside && taken < ready) {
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
    if (error != 0 || ended || !write_behind) {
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
    // The block before this one has been written (write_later waits for
    // it), so the next block is read there. The start of a frame that runs
    // into it goes first in it.
    const io::ReadResult got = io::read_fully(input_fd, other + CARRY_ROOM, READ_SIZE);
    at = carry_into(block, at, have, other, CARRY_ROOM, block_offset);
    std::swap(block, other);
    output_start = at;
    have = CARRY_ROOM + got.bytes;
    error = got.error;
    ended = got.bytes < READ_SIZE;
  }
}

}  // namespace quarnel

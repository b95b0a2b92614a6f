#include "quarnel/erase_frames.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "formats/bitstream_frame.h"
#include "io/file_descriptor.h"
#include "io/transfer.h"
#include "support/test_files.h"
#include "support/text_capture.h"

namespace quarnel {
namespace {

using test::Bytes;

// One run of the loop over files in a scratch folder.
struct LoopRun {
  LoopResult result;
  RunCounters counters;
  Bytes output;
  std::string warnings;
};

LoopRun run_loop(const Bytes& input, const Bytes& pattern) {
  test::TempDir dir;
  io::FileDescriptor in(::open(dir.write("in", input).c_str(), O_RDONLY));
  io::FileDescriptor pat(::open(dir.write("pat", pattern).c_str(), O_RDONLY));
  io::FileDescriptor out(::open(dir.path("out").c_str(), O_WRONLY | O_CREAT, 0600));
  test::TextCapture warnings;
  ErrorPatternStream stream(pat.get());
  LoopRun run{};
  run.result = erase_frames(in.get(), stream, out.get(), run.counters, warnings.stream());
  run.counters.pattern_wraps = stream.wrap_count();
  run.warnings = warnings.text();
  run.output = dir.read("out");
  return run;
}

// Block boundaries are where a blockwise loop can go wrong: frames counts
// and pattern lengths on both sides of them.
TEST(EraseFrames, MatchesAFrameByFrameCopyAcrossBlockBoundaries) {
  // The blocks grow from the first to the largest: 256, 512, ... 4,096.
  const std::size_t first = FIRST_BLOCK_FRAMES;
  const std::size_t grown = 15 * first;  // the first four blocks
  static_assert(16 * FIRST_BLOCK_FRAMES == BLOCK_FRAMES);
  for (const std::size_t frames : {first - 1, first, first + 1, grown, grown + BLOCK_FRAMES + 1,
                                   grown + 2 * BLOCK_FRAMES + 7}) {
    for (const std::size_t words :
         {std::size_t{1}, std::size_t{7}, first, BLOCK_FRAMES, 2 * BLOCK_FRAMES + 1}) {
      SCOPED_TRACE(std::to_string(frames) + " frames, " + std::to_string(words) + " words");
      const Bytes input = test::make_bitstream(frames, 11);
      const Bytes pattern = test::pattern_where(words, [](std::size_t i) { return i % 5 == 2; });
      const LoopRun run = run_loop(input, pattern);
      EXPECT_EQ(run.result.end, LoopEnd::input_done);
      EXPECT_EQ(run.counters.processed_frames, static_cast<std::int64_t>(frames));
      const auto wraps = static_cast<std::int64_t>((frames - 1) / words);
      EXPECT_EQ(run.counters.pattern_wraps, wraps);
      EXPECT_EQ(run.warnings, test::repeat(PATTERN_WRAP_WARNING, static_cast<std::size_t>(wraps)));
      const Bytes expected = test::expected_output(input, pattern);
      EXPECT_EQ(run.output, expected);
      std::int64_t erased = 0;
      for (std::size_t f = 0; f < frames; ++f) {
        erased += (f % words) % 5 == 2 ? 1 : 0;
      }
      EXPECT_EQ(run.counters.distorted_frames, erased);
    }
  }
}

TEST(EraseFrames, InvalidWordKeepsExactlyTheFramesBeforeIt) {
  const std::size_t first = FIRST_BLOCK_FRAMES;
  const std::size_t frames = 15 * first + BLOCK_FRAMES;
  for (const std::size_t bad :
       {std::size_t{0}, first - 1, first, first + 1, 15 * first, 15 * first + 1}) {
    SCOPED_TRACE(bad);
    const Bytes input = test::make_bitstream(frames);
    Bytes pattern = test::pattern_where(frames, [](std::size_t i) { return i % 2 == 0; });
    pattern[2 * bad + 1] = 0x00;
    const LoopRun run = run_loop(input, pattern);
    EXPECT_EQ(run.result.end, LoopEnd::invalid_word);
    EXPECT_EQ(run.counters.processed_frames, static_cast<std::int64_t>(bad));
    EXPECT_EQ(run.output, test::expected_output(input.substr(0, bad * FRAME_BYTES), pattern));
  }
}

// Storage frames run across block boundaries at every offset: frames of
// every size, more than two blocks of them, a pattern that wraps inside
// them and erases one frame in three.
TEST(EraseFrames, StorageFilesMatchAFrameByFrameCopyAcrossBlocks) {
  for (const test::Codec codec : {test::Codec::amr, test::Codec::amr_wb}) {
    const Bytes input = test::make_storage(codec, 2 * BLOCK_BYTES / 16, 5);
    ASSERT_GT(input.size(), 2 * BLOCK_BYTES);
    for (const std::size_t words : {std::size_t{3}, std::size_t{100003}}) {
      SCOPED_TRACE(std::to_string(words) + " words");
      const Bytes pattern = test::pattern_where(words, [](std::size_t i) { return i % 3 == 1; });
      const LoopRun run = run_loop(input, pattern);
      EXPECT_EQ(run.result.end, LoopEnd::input_done);
      EXPECT_EQ(run.result.offset, -1);
      const auto frames = run.counters.processed_frames;
      EXPECT_EQ(frames, static_cast<std::int64_t>(2 * BLOCK_BYTES / 16));
      EXPECT_EQ(run.counters.pattern_wraps, (frames - 1) / static_cast<std::int64_t>(words));
      EXPECT_EQ(run.output, test::expected_storage_output(codec, input, pattern));
    }
  }
}

// Encoders keep a mode for many frames: runs of one frame type, short and
// long, across the blocks and the pattern's reads, erased now and then.
TEST(EraseFrames, RunsOfOneFrameTypeMatchAFrameByFrameCopy) {
  for (const test::Codec codec : {test::Codec::amr, test::Codec::amr_wb}) {
    std::vector<unsigned> types;
    std::uint32_t state = 12345;
    while (types.size() < 400000) {
      state = state * 1664525U + 1013904223U;
      const unsigned type = (state >> 8U) % 16U;
      const std::size_t run = 1 + (state >> 20U) % 300U;
      if (test::storage_frame_size(codec, type) != 0) {
        types.insert(types.end(), run, type);
      }
    }
    const Bytes input = test::make_storage(codec, types, 2) + "\x3C";  // and a cut frame
    ASSERT_GT(input.size(), 2 * BLOCK_BYTES);
    for (const std::size_t words : {std::size_t{1000}, 3 * types.size()}) {
      SCOPED_TRACE(std::to_string(words) + " words");
      const Bytes pattern =
          test::pattern_where(words, [](std::size_t i) { return i % 97 == 5 || i % 89 == 0; });
      const LoopRun run = run_loop(input, pattern);
      EXPECT_EQ(run.result.end, LoopEnd::input_done);
      EXPECT_EQ(run.result.offset, static_cast<std::int64_t>(input.size() - 1));
      EXPECT_EQ(run.counters.processed_frames, static_cast<std::int64_t>(types.size()));
      EXPECT_EQ(run.output, test::expected_storage_output(codec, input, pattern));
    }
  }
}

// Where a storage run stops: the frames before the stop are written, and
// the frame that stops it is named by its number and offset.
TEST(EraseFrames, StorageRunsStopAfterTheFramesBeforeTheFault) {
  const test::Codec codec = test::Codec::amr;
  const Bytes head = test::make_storage(codec, BLOCK_BYTES / 16, 3);
  const std::int64_t head_frames =
      run_loop(head, test::pattern_bytes({test::GOOD})).counters.processed_frames;
  const Bytes pattern = test::pattern_where(7, [](std::size_t i) { return i == 2; });
  const Bytes written = test::expected_storage_output(codec, head, pattern);

  // A type no AMR storage file carries, after the first block.
  const LoopRun unsupported =
      run_loop(head + test::storage_frame(codec, 12, 1) + head.substr(6), pattern);
  EXPECT_EQ(unsupported.result.end, LoopEnd::unsupported_frame);
  EXPECT_EQ(unsupported.result.frame, head_frames + 1);
  EXPECT_EQ(unsupported.result.offset, static_cast<std::int64_t>(head.size()));
  EXPECT_EQ(unsupported.result.frame_type, 12U);
  EXPECT_EQ(unsupported.counters.processed_frames, head_frames);
  EXPECT_EQ(unsupported.output, written);

  // A last frame cut short: dropped, its offset given.
  const Bytes cut = head + test::storage_frame(codec, 7, 2).substr(0, 31);
  const LoopRun dropped = run_loop(cut, pattern);
  EXPECT_EQ(dropped.result.end, LoopEnd::input_done);
  EXPECT_EQ(dropped.result.offset, static_cast<std::int64_t>(head.size()));
  EXPECT_EQ(dropped.counters.processed_frames, head_frames);
  EXPECT_EQ(dropped.output, written);

  // An invalid pattern word for the frame after the head.
  Bytes words = test::pattern_where(static_cast<std::size_t>(head_frames) + 5,
                                    [](std::size_t i) { return i == 2; });
  words[2 * static_cast<std::size_t>(head_frames) + 1] = 0x00;
  const LoopRun invalid = run_loop(head + head.substr(6), words);
  EXPECT_EQ(invalid.result.end, LoopEnd::invalid_word);
  EXPECT_EQ(invalid.counters.processed_frames, head_frames);
  EXPECT_EQ(invalid.output, test::expected_storage_output(codec, head, words));
}

// A block is written while the next one is worked on: a write that fails
// still stops the run before anything later happens, as in a frame-by-frame
// copy. The pattern first wraps in the second block, whose warning must not
// appear once the first block could not be written: in its middle, or at
// its very first frame, where that block has no byte of its own to write.
TEST(EraseFrames, AFailedStorageWriteStopsTheRunBeforeLaterWarnings) {
  struct Case {
    const char* name;
    std::vector<unsigned> types;
    std::size_t words;
  };
  const std::size_t dtx_frames = 3 * BLOCK_BYTES / 16;
  std::vector<unsigned> random_types;
  std::uint32_t state = 4;
  while (random_types.size() < dtx_frames) {
    state = state * 1664525U + 1013904223U;
    const unsigned type = (state >> 8U) % 16U;
    if (test::storage_frame_size(test::Codec::amr, type) != 0) {
      random_types.push_back(type);
    }
  }
  const std::vector<Case> cases = {
      {"wrap inside the second block", random_types, dtx_frames / 2},
      {"wrap at the second block's first frame", std::vector<unsigned>(3 * BLOCK_BYTES / 32, 7),
       (BLOCK_BYTES - 6) / 32},  // 32-byte frames: the first block's whole ones
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes input = test::make_storage(test::Codec::amr, c.types, 4);
    ASSERT_GT(input.size(), 2 * BLOCK_BYTES);
    const Bytes pattern = test::pattern_where(c.words, [](std::size_t i) { return i % 7 == 3; });
    test::TempDir dir;
    io::FileDescriptor in(::open(dir.write("in", input).c_str(), O_RDONLY));
    io::FileDescriptor pat(::open(dir.write("pat", pattern).c_str(), O_RDONLY));
    io::FileDescriptor full(::open("/dev/full", O_WRONLY));
    ASSERT_TRUE(full.is_open());
    test::TextCapture warnings;
    ErrorPatternStream stream(pat.get());
    RunCounters counters;
    const LoopResult result =
        erase_frames(in.get(), stream, full.get(), counters, warnings.stream());
    EXPECT_EQ(result.end, LoopEnd::output_failed);
    EXPECT_EQ(result.error, ENOSPC);
    EXPECT_EQ(warnings.text(), "");
  }
}

// A pipe's writer may keep it open long after the run is over: a run whose
// output fails, or whose pattern stops it, ends then, not when the pipe does.
TEST(EraseFrames, AStorageRunThatStopsDoesNotWaitForAnOpenInputPipe) {
  // A block and a little more, the rest fitting in the pipe's buffer.
  const Bytes input =
      test::make_storage(test::Codec::amr, BLOCK_BYTES / 16, 5).substr(0, BLOCK_BYTES + 20000);
  test::TempDir dir;
  const Bytes good = test::pattern_where(BLOCK_BYTES, [](std::size_t) { return false; });
  Bytes invalid = good;
  invalid[2 * 100 + 1] = 0x00;  // the 101st word
  struct Case {
    const char* name;
    Bytes pattern;
    const char* output;
    LoopEnd end;
  };
  for (const Case& c : {Case{"full", good, "/dev/full", LoopEnd::output_failed},
                        Case{"invalid", invalid, "/dev/null", LoopEnd::invalid_word}}) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    io::FileDescriptor reading(ends[0]);
    io::FileDescriptor writing(ends[1]);
    std::thread feeder([&] { io::write_all(writing.get(), input.data(), input.size()); });
    io::FileDescriptor pat(::open(dir.write("pat", c.pattern).c_str(), O_RDONLY));
    io::FileDescriptor out(::open(c.output, O_WRONLY));
    test::TextCapture warnings;
    ErrorPatternStream stream(pat.get());
    RunCounters counters;
    std::promise<LoopResult> done;
    std::future<LoopResult> result = done.get_future();
    std::thread run([&] {
      done.set_value(erase_frames(reading.get(), stream, out.get(), counters, warnings.stream()));
    });
    feeder.join();
    const bool ended = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    writing.close();  // lets a run that waits for the pipe's end finish
    run.join();
    EXPECT_TRUE(ended) << "the run waited for the input pipe to close";
    EXPECT_EQ(result.get().end, c.end);
  }
}

// A read that fails after the first block, as a socket's does when its peer
// resets it: the frames read before are written, then the failure is told.
TEST(EraseFrames, AStorageReadFailingAfterTheFirstBlockIsReported) {
  const Bytes input = test::make_storage(test::Codec::amr, BLOCK_BYTES / 8, 6);
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  io::FileDescriptor reading(ends[0]);
  io::FileDescriptor peer(ends[1]);
  // A byte the peer never reads makes its close a reset.
  ASSERT_EQ(io::write_all(reading.get(), "x", 1), 0);
  std::thread feeder([&] {
    io::write_all(peer.get(), input.data(), input.size());
    peer.close();
  });
  test::TempDir dir;
  const Bytes pattern = test::pattern_where(BLOCK_BYTES, [](std::size_t i) { return i % 5 == 0; });
  io::FileDescriptor pat(::open(dir.write("pat", pattern).c_str(), O_RDONLY));
  io::FileDescriptor out(::open(dir.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
  test::TextCapture warnings;
  ErrorPatternStream stream(pat.get());
  RunCounters counters;
  const LoopResult result =
      erase_frames(reading.get(), stream, out.get(), counters, warnings.stream());
  feeder.join();
  EXPECT_EQ(result.end, LoopEnd::input_failed);
  EXPECT_EQ(result.error, ECONNRESET);
}

// A magic alone is a storage file of no frame; a prefix of a magic, or a
// magic's first line with another ending, is a bitstream.
TEST(EraseFrames, OnlyAWholeMagicMakesAStorageFile) {
  for (const Bytes& magic : {Bytes("#!AMR\n"), Bytes("#!AMR-WB\n")}) {
    const LoopRun run = run_loop(magic, Bytes());
    EXPECT_EQ(run.result.end, LoopEnd::input_done);
    EXPECT_EQ(run.output, magic);
    EXPECT_EQ(run.counters.processed_frames, 0);
  }
  for (const Bytes& start :
       {Bytes("#!AMR"), Bytes("#!AMR\r\n"), Bytes("#!AMR-WB\r"), Bytes("#!AMR_MC1.1\n")}) {
    SCOPED_TRACE(start);
    Bytes input = test::make_bitstream(2);
    input.replace(0, start.size(), start);
    const Bytes pattern = test::pattern_bytes({test::ERASED, test::GOOD});
    const LoopRun run = run_loop(input, pattern);
    EXPECT_EQ(run.result.end, LoopEnd::input_done);
    EXPECT_EQ(run.output, test::expected_output(input, pattern));
    EXPECT_EQ(run.output.substr(500), input.substr(500));
  }
}

}  // namespace
}  // namespace quarnel

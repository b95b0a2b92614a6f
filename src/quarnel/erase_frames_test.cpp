#include "quarnel/erase_frames.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "formats/bitstream_frame.h"
#include "io/file_descriptor.h"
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
  const std::size_t block = BLOCK_FRAMES;
  for (const std::size_t frames : {block - 1, block, block + 1, 3 * block + 7}) {
    for (const std::size_t words : {std::size_t{1}, std::size_t{7}, block, 2 * block + 1}) {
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
  const std::size_t block = BLOCK_FRAMES;
  for (const std::size_t bad : {std::size_t{0}, block - 1, block, block + 1}) {
    SCOPED_TRACE(bad);
    const Bytes input = test::make_bitstream(2 * block);
    Bytes pattern = test::pattern_where(2 * block, [](std::size_t i) { return i % 2 == 0; });
    pattern[2 * bad + 1] = 0x00;
    const LoopRun run = run_loop(input, pattern);
    EXPECT_EQ(run.result.end, LoopEnd::invalid_word);
    EXPECT_EQ(run.counters.processed_frames, static_cast<std::int64_t>(bad));
    EXPECT_EQ(run.output, test::expected_output(input.substr(0, bad * FRAME_BYTES), pattern));
  }
}

}  // namespace
}  // namespace quarnel

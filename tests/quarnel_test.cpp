// quarnel as a script sees it: exit status, the exact bytes on standard
// error, an empty standard output, and the bytes of the output file.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/quarnel_run.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

const std::string QUARNEL = QUARNEL_BINARY;
// The space before the newline belongs to the text, since standard error is compared byte for
// byte.
const std::string USAGE =
    "Usage: quarnel [AMR bitstream (i)] [G.192 FER errpat (i)] "
    "[AMR bitstream speech with errors (o)] \n";
const std::string READ_FAILURE = "Error: Error pattern file read failure\n";
const std::string INVALID = "invalid pattern file: Invalid argument\n";

// Runs quarnel on in.bit, pat.192 and out.bit in the scratch folder.
using QuarnelTest = QuarnelRun;

TEST_F(QuarnelTest, WrongArgumentCountPrintsUsageAndCreatesNothing) {
  // None, two and four arguments: both sides of the three that a run takes.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{},
        {dir.path("a"), dir.path("b")},
        {dir.path("a"), dir.path("b"), dir.path("c"), dir.path("d")}}) {
    SCOPED_TRACE(args.size());
    const ProcessResult r = run_process(QUARNEL, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, USAGE);
    EXPECT_EQ(r.out, "");
    // The names a to d were never created, so anything found in the folder would come from
    // quarnel.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("")));
  }
}

TEST_F(QuarnelTest, ErasesTheFramesThePatternMarksAndReports) {
  const Bytes input = make_bitstream(40, 123);
  // Marks frames 3, 11, 19, 27 and 35 counted from zero: 5 of 40, or 12.5 percent. The 123 extra
  // bytes are less than a frame and add nothing to the count.
  const Bytes pattern = pattern_where(40, [](std::size_t i) { return i % 8 == 3; });
  const ProcessResult r = run(input, pattern);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, summary_text(in, pat, out, 0, 40, 5, "12.500000"));
  const Bytes written = dir.read("out.bit");
  // This has to be an ASSERT: on a shorter output the substr calls below would throw instead of
  // showing the mismatch.
  ASSERT_EQ(written, expected_output(input, pattern));
  // Frame 4 is a bad frame with its trailing words kept.
  EXPECT_EQ(written.substr(1500, 2), Bytes("\x03\x00", 2));
  // The frame at index 3 starts at byte 3 * 500 = 1500. Its 2-byte type word, 488 zeroed bytes and
  // 10 kept bytes add up to the 500 bytes of a frame.
  EXPECT_EQ(written.substr(1502, 488), Bytes(488, '\0'));
  EXPECT_EQ(written.substr(1990, 10), input.substr(1990, 10));
}

TEST_F(QuarnelTest, GoodFramesAreCopiedByteForByte) {
  // More than one of the loop's blocks of 4,096 frames.
  const Bytes input = make_bitstream(4200);
  // 4,200 frames are one full block of 4,096 and a second one of 104, so the copy has to carry on
  // correctly across a block boundary and finish with a short block.
  const ProcessResult r = run(input, pattern_where(4200, [](std::size_t) { return false; }));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("out.bit"), input);
  EXPECT_EQ(r.err, summary_text(in, pat, out, 0, 4200, 0, "0.000000"));
}

TEST_F(QuarnelTest, RateIsPrintedWithSixDecimals) {
  const ProcessResult r = run(make_bitstream(3), pattern_bytes({GOOD, ERASED, GOOD}));
  EXPECT_EQ(r.err, summary_text(in, pat, out, 0, 3, 1, "33.333333"));
}

TEST_F(QuarnelTest, PartialLastFrameIsNeitherCountedNorCopied) {
  // 750 bytes: one frame; only one pattern word is taken, so the invalid
  // second word is never seen.
  const Bytes input = make_bitstream(1, 250);
  // 0x1234 would end the run with the invalid-pattern error if it were read, so status 0 shows
  // that the 250 spare bytes asked for no word.
  const ProcessResult r = run(input, pattern_bytes({ERASED, 0x1234}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("out.bit"), expected_output(input, pattern_bytes({ERASED})));
  EXPECT_EQ(r.err, summary_text(in, pat, out, 0, 1, 1, "100.000000"));
}

TEST_F(QuarnelTest, InputWithoutWholeFrameNeverReadsThePattern) {
  // 499 bytes is one short of a frame, the largest input that still holds none.
  for (const std::size_t size : {std::size_t{0}, std::size_t{499}}) {
    SCOPED_TRACE(size);
    // Either pattern would fail a run that read it, the empty one for lack of a word and 0xFFFF as
    // an invalid word. With no frames the rate is still printed as zero rather than as the result
    // of 0 / 0.
    for (const Bytes& pattern : {Bytes(), pattern_bytes({0xFFFF})}) {
      const ProcessResult r = run(make_bitstream(0, size), pattern);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, summary_text(in, pat, out, 0, 0, 0, "0.000000"));
      EXPECT_EQ(dir.read("out.bit"), "");
    }
  }
}

TEST_F(QuarnelTest, ShortPatternWrapsWithOneWarningPerWrap) {
  struct Case {
    const char* name;
    Bytes pattern;
    std::size_t frames;
    long long wraps;
    long long distorted;
    const char* rate;
  };
  const auto fifth_erased = [](std::size_t i) { return i == 4; };
  // In the first case word 5 falls on frames 5, 15 and 25, so 3 of 25 are erased. In the second
  // the pattern ends together with the input: using its last word is no wrap, only needing another
  // one is. In the third the odd byte is no word, so each of frames 2 to 6 wraps back to the
  // single word, giving 5 wraps and 6 erased frames.
  const std::vector<Case> cases = {
      // Frames 11 and 21 start the pattern again; frame 25 gets word 5.
      {"10 words over 25 frames", pattern_where(10, fifth_erased), 25, 2, 3, "12.000000"},
      {"exactly as long: no wrap", pattern_where(25, fifth_erased), 25, 0, 1, "4.000000"},
      {"one word and an odd byte", pattern_bytes({ERASED}) + "\x21", 6, 5, 6, "100.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes input = make_bitstream(c.frames);
    const ProcessResult r = run(input, c.pattern);
    EXPECT_EQ(r.status, 0);
    // The warnings are written while frames are processed, so all of them stand before the
    // summary.
    EXPECT_EQ(r.err, repeat(WRAP_WARNING, static_cast<std::size_t>(c.wraps)) +
                         summary_text(in, pat, out, c.wraps, static_cast<long long>(c.frames),
                                      c.distorted, c.rate));
    EXPECT_EQ(dir.read("out.bit"), expected_output(input, c.pattern));
  }
}

TEST_F(QuarnelTest, InvalidWordStopsBeforeItsFrameAndKeepsEarlierFrames) {
  const Bytes input = make_bitstream(5);
  const ProcessResult r = run(input, pattern_bytes({GOOD, ERASED, 0x6B22, GOOD, GOOD}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, INVALID);
  // Two frames of 500 bytes come before the bad third word. They must reach the file even though
  // the run fails, and nothing of frame 3 may follow them.
  EXPECT_EQ(dir.read("out.bit"),
            expected_output(input.substr(0, 1000), pattern_bytes({GOOD, ERASED})));
}

TEST_F(QuarnelTest, PatternFromAPipeThatRunsOutFailsWithoutWarning) {
  const Bytes input = make_bitstream(6);
  in = dir.write("in.bit", input);
  out = dir.path("out.bit");
  const Bytes pattern = pattern_bytes({GOOD, ERASED, GOOD, GOOD});
  ProcessOptions options;
  options.stdin_data = pattern;
  // A pipe cannot be rewound, so running out of words is a failure here and not a wrap. The four
  // words cover four frames, hence the 2,000 bytes expected below.
  const ProcessResult r = run_process(QUARNEL, {in, "/dev/stdin", out}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, READ_FAILURE);
  EXPECT_EQ(dir.read("out.bit"), expected_output(input.substr(0, 2000), pattern));
}

TEST_F(QuarnelTest, PatternFromAPipeLongerThanTheInputIsFine) {
  const Bytes input = make_bitstream(300);
  in = dir.write("in.bit", input);
  out = dir.path("out.bit");
  // 50,000 words are 100,000 bytes, more than a Linux pipe holds by default, so quarnel may finish
  // while part of the pattern is still unwritten. The 300 frames use the first 300 words, of which
  // 75 are erased.
  const Bytes pattern = pattern_where(50000, [](std::size_t i) { return i % 4 == 1; });
  ProcessOptions options;
  options.stdin_data = pattern;
  const ProcessResult r = run_process(QUARNEL, {in, "/dev/stdin", out}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, summary_text(in, "/dev/stdin", out, 0, 300, 75, "25.000000"));
  EXPECT_EQ(dir.read("out.bit"), expected_output(input, pattern));
}

// More than two of the largest blocks (4,096 frames), and a partial frame:
// a pipe delivers them in pieces of its own size.
TEST_F(QuarnelTest, PipesWorkAsInputAndOutput) {
  const Bytes input = make_bitstream(10300, 77);
  const Bytes pattern = pattern_where(10500, [](std::size_t i) { return i % 3 == 0; });
  pat = dir.write("pat.192", pattern);
  ProcessOptions options;
  options.stdin_data = input;
  const ProcessResult r = run_process(QUARNEL, {"/dev/stdin", pat, "/dev/stdout"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected_output(input, pattern));
  EXPECT_EQ(r.err, summary_text("/dev/stdin", pat, "/dev/stdout", 0, 10300, 3434, "33.339806"));
}

// With descriptor 0 closed, the input takes it: nothing may treat 0 as
// standard input.
TEST_F(QuarnelTest, WorksWithStandardInputClosed) {
  const Bytes input = make_bitstream(300);
  const Bytes pattern = pattern_where(300, [](std::size_t i) { return i % 7 == 3; });
  in = dir.write("in.bit", input);
  pat = dir.write("pat.192", pattern);
  ProcessOptions closed;
  closed.stdin_closed = true;
  const ProcessResult r = run_process(QUARNEL, {in, pat, dir.path("out.bit")}, closed);
  EXPECT_EQ(r.status, 0);
  // Erased are frames 3, 10 and so on up to 297: (297 - 3) / 7 + 1 = 43 of 300.
  EXPECT_EQ(r.err, summary_text(in, pat, dir.path("out.bit"), 0, 300, 43, "14.333333"));
  EXPECT_EQ(dir.read("out.bit"), expected_output(input, pattern));
}

TEST_F(QuarnelTest, FilesThatCannotBeOpenedAreNamedAndNothingLaterIsTouched) {
  const std::string good_in = dir.write("in.bit", make_bitstream(2));
  const std::string good_pat = dir.write("pat.192", pattern_bytes({GOOD}));
  const std::string kept = dir.write("kept.bit", "keep me");
  const std::string missing = dir.path("missing");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The cases fail in the order input, pattern, output. In the first two, kept.bit is the output
  // argument, so opening it for writing too early would empty it. A folder can be opened for
  // reading but not for writing, which is why the last case fails at the open.
  const std::vector<Case> cases = {
      {{missing, good_pat, kept}, missing + ": No such file or directory\n"},
      {{good_in, missing, kept}, missing + ": No such file or directory\n"},
      {{good_in, good_pat, missing + "/out.bit"},
       missing + "/out.bit: No such file or directory\n"},
      {{good_in, good_pat, dir.path("")}, dir.path("") + ": Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const ProcessResult r = run_process(QUARNEL, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.read("kept.bit"), "keep me");
  }
}

TEST_F(QuarnelTest, ReadFailuresAreNotTheEndOfTheFile) {
  const std::string folder = dir.path("");
  const std::string good_in = dir.write("in.bit", make_bitstream(2));
  const std::string good_pat = dir.write("pat.192", pattern_bytes({GOOD}));
  out = dir.path("out.bit");

  const ProcessResult input_dir = run_process(QUARNEL, {folder, good_pat, out});
  EXPECT_EQ(input_dir.status, 1);
  EXPECT_EQ(input_dir.err, folder + ": Is a directory\n");

  const ProcessResult pattern_dir = run_process(QUARNEL, {good_in, folder, out});
  EXPECT_EQ(pattern_dir.status, 1);
  EXPECT_EQ(pattern_dir.err, READ_FAILURE);
  EXPECT_FALSE(dir.exists("out.bit"));
}

TEST_F(QuarnelTest, FailedWriteIsReportedWithoutSummary) {
  in = dir.write("in.bit", make_bitstream(3));
  pat = dir.write("pat.192", pattern_bytes({GOOD}));
  // Every write to /dev/full fails with ENOSPC, although opening it succeeds.
  const ProcessResult full = run_process(QUARNEL, {in, pat, "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "/dev/full: No space left on device\n");

  ProcessOptions closed;
  // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process before
  // it can print. The message expected here needs the write to return EPIPE instead.
  closed.stdout_reader_closed = true;
  const ProcessResult pipe = run_process(QUARNEL, {in, pat, "/dev/stdout"}, closed);
  EXPECT_EQ(pipe.status, 1);
  EXPECT_EQ(pipe.err, "/dev/stdout: Broken pipe\n");
}

TEST_F(QuarnelTest, OutputNamingAnInputIsRefusedAndLeftWhole) {
  const Bytes input = make_bitstream(2);
  const Bytes pattern = pattern_bytes({ERASED, GOOD});
  in = dir.write("in.bit", input);
  pat = dir.write("pat.192", pattern);
  ASSERT_EQ(::link(in.c_str(), dir.path("hard.bit").c_str()), 0);
  ASSERT_EQ(::symlink(pat.c_str(), dir.path("soft.192").c_str()), 0);
  struct Case {
    std::string output;
    std::string clash;
  };
  for (const Case& c : {Case{in, in}, Case{dir.path("hard.bit"), in},
                        Case{dir.path("soft.192"), pat}, Case{pat, pat}}) {
    SCOPED_TRACE(c.output);
    const ProcessResult r = run_process(QUARNEL, {in, pat, c.output});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Output bit stream file " + c.output + " is the same file as " +
                         c.clash + "\n");
    EXPECT_EQ(dir.read("in.bit"), input);
    EXPECT_EQ(dir.read("pat.192"), pattern);
  }
  // The clash is told before the pattern's first word is judged: an earlier
  // output given as both the pattern and the output is named as such.
  const std::string earlier = dir.write("earlier.bit", input);
  const ProcessResult r = run_process(QUARNEL, {in, earlier, earlier});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: Output bit stream file " + earlier + " is the same file as " + earlier + "\n");
  EXPECT_EQ(dir.read("earlier.bit"), input);
}

TEST_F(QuarnelTest, DevicesNeverClash) {
  // All three arguments are one and the same file, yet the run must not be refused as a clash.
  // Reading /dev/null ends at once, so there are no frames and no pattern word is needed.
  const ProcessResult r = run_process(QUARNEL, {"/dev/null", "/dev/null", "/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, summary_text("/dev/null", "/dev/null", "/dev/null", 0, 0, 0, "0.000000"));
}

// A sparse file reads as zeros, which quarnel copies like any frame: more
// than 4 GiB goes through without a pattern long enough to cover it.
TEST_F(QuarnelTest, InputBeyondFourGibibytesIsCountedRight) {
  const std::uint64_t size = (9ULL << 29U) + 123;  // 4.5 GiB and a partial frame
  in = dir.write("sparse.bit", "");
  // Extending the file this way stores no data blocks, so the test needs almost no disk space.
  ASSERT_EQ(::truncate(in.c_str(), static_cast<off_t>(size)), 0);
  pat = dir.write("pat.192", pattern_where(100000, [](std::size_t i) { return i % 1000 == 0; }));
  // 4,831,838,331 bytes give 9,663,676 frames. The byte count does not fit in 32 bits.
  const long long frames = static_cast<long long>(size / 500);
  // One is taken off because a wrap happens only when a further frame needs a word: 100,000 frames
  // give no wrap and 100,001 give one. Here it is 9,663,675 / 100,000 = 96.
  const long long wraps = (frames - 1) / 100000;
  // Each full pass erases 100 frames. The last pass ends at word index 63,675, and indexes 0, 1000
  // and so on up to 63,000 add 64, for 9,664 in total.
  const long long distorted = wraps * 100 + ((frames - 1) % 100000) / 1000 + 1;
  char rate[32];
  std::snprintf(rate, sizeof rate, "%f",
                100.0 * static_cast<double>(distorted) / static_cast<double>(frames));
  const ProcessResult r = run_process(QUARNEL, {in, pat, "/dev/null"});
  EXPECT_EQ(r.status, 0);
  const std::string warnings = repeat(WRAP_WARNING, static_cast<std::size_t>(wraps));
  // Stops the test on a mismatch, since the substr below would throw if standard error were
  // shorter than the warnings.
  ASSERT_EQ(r.err.substr(0, warnings.size()), warnings);
  EXPECT_EQ(r.err.substr(warnings.size()),
            summary_text(in, pat, "/dev/null", wraps, frames, distorted, rate));
}

TEST_F(QuarnelTest, ExistingOutputIsTruncated) {
  // Nine old frames against two new ones: without truncation 3,500 old bytes would remain after
  // the new output.
  dir.write("out.bit", make_bitstream(9));
  const Bytes input = make_bitstream(2);
  const ProcessResult r = run(input, pattern_bytes({GOOD}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("out.bit"), input);
}

}  // namespace
}  // namespace quarnel::test

// quarnel on AMR and AMR-WB storage files, as a script sees it: the magic
// kept, erased frames written as NO_DATA, the rest byte for byte, and the
// faults of a storage file named by frame and byte offset.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/quarnel_run.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

const std::string QUARNEL = QUARNEL_BINARY;

// Runs quarnel on in.amr, pat.192 and out.amr in the scratch folder.
class QuarnelStorageTest : public QuarnelRun {
 protected:
  QuarnelStorageTest() : QuarnelRun(".amr") {}
};

TEST_F(QuarnelStorageTest, ErasedFramesBecomeNoDataAndTheRestIsCopied) {
  struct Case {
    Codec codec;
    std::size_t frames;
    long long distorted;
    const char* rate;
  };
  // Every type the codec carries, SID and NO_DATA among them, each erased
  // and received; one word a frame, whatever its type.
  for (const Case& c :
       {Case{Codec::amr, 50, 13, "26.000000"}, Case{Codec::amr_wb, 48, 12, "25.000000"}}) {
    SCOPED_TRACE(storage_magic(c.codec));
    const Bytes input = make_storage(c.codec, c.frames, 4);
    const Bytes pattern = pattern_where(c.frames, [](std::size_t i) { return i % 4 == 1; });
    const ProcessResult r = run(input, pattern);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              summary_text(in, pat, out, 0, static_cast<long long>(c.frames), c.distorted, c.rate));
    const Bytes written = dir.read("out.amr");
    EXPECT_EQ(written, expected_storage_output(c.codec, input, pattern));
    const std::size_t second = storage_magic(c.codec).size() + storage_frame_size(c.codec, 4);
    EXPECT_EQ(written.substr(second, 1), "\x7C");
  }
}

TEST_F(QuarnelStorageTest, StorageFileThroughPipesIsToldByItsMagic) {
  const Bytes input = make_storage(Codec::amr_wb, 3000, 2);
  const Bytes pattern = pattern_where(1000, [](std::size_t i) { return i % 10 == 0; });
  pat = dir.write("pat.192", pattern);
  ProcessOptions options;
  options.stdin_data = input;
  const ProcessResult r = run_process(QUARNEL, {"/dev/stdin", pat, "/dev/stdout"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected_storage_output(Codec::amr_wb, input, pattern));
  EXPECT_EQ(r.err, repeat(WRAP_WARNING, 2) +
                       summary_text("/dev/stdin", pat, "/dev/stdout", 2, 3000, 300, "10.000000"));

  // The magic in two pieces, as a slow writer delivers it.
  in = dir.write("in.amr", input);
  const ProcessResult slow = run_process(
      "/bin/sh", {"-c", "(printf '#!AM'; sleep 0.2; tail -c +5 " + in + ") | " + QUARNEL +
                            " /dev/stdin " + pat + " /dev/stdout 2>/dev/null"});
  EXPECT_EQ(slow.status, 0);
  EXPECT_EQ(slow.out, r.out);

  // Several megabytes, several blocks: a pipe is read a block at a time,
  // as its bytes come, and the frames that run from one block into the
  // next come through whole.
  const Bytes large = make_storage(Codec::amr, 400000, 9);
  options.stdin_data = large;
  const ProcessResult big = run_process(QUARNEL, {"/dev/stdin", pat, "/dev/stdout"}, options);
  EXPECT_EQ(big.status, 0);
  EXPECT_EQ(big.out, expected_storage_output(Codec::amr, large, pattern));
  EXPECT_EQ(big.err, repeat(WRAP_WARNING, 399) + summary_text("/dev/stdin", pat, "/dev/stdout", 399,
                                                              400000, 40000, "10.000000"));
}

TEST_F(QuarnelStorageTest, CutLastFrameIsDroppedWithAWarningNamingItsOffset) {
  const Bytes whole = make_storage(Codec::amr, 20, 6);
  const Bytes input = whole + storage_frame(Codec::amr, 7, 9).substr(0, 20);
  const Bytes pattern = pattern_where(21, [](std::size_t i) { return i == 0 || i == 20; });
  const ProcessResult r = run(input, pattern);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Warning: Input bit stream file " + in +
                       " ends inside a frame, at byte offset " + std::to_string(whole.size()) +
                       ": that frame is dropped\n" +
                       summary_text(in, pat, out, 0, 20, 1, "5.000000"));
  EXPECT_EQ(dir.read("out.amr"), expected_storage_output(Codec::amr, whole, pattern));
}

TEST_F(QuarnelStorageTest, UnsupportedFrameTypeStopsTheRunAfterTheFramesBeforeIt) {
  struct Case {
    Codec codec;
    unsigned type;
    const char* name;
  };
  for (const Case& c : {Case{Codec::amr, 9, "AMR"}, Case{Codec::amr, 14, "AMR"},
                        Case{Codec::amr_wb, 10, "AMR-WB"}, Case{Codec::amr_wb, 13, "AMR-WB"}}) {
    SCOPED_TRACE(c.type);
    const Bytes head = make_storage(c.codec, 12, 8);
    const Bytes input = head + storage_frame(c.codec, c.type, 1) + make_storage(c.codec, 5, 2);
    const Bytes pattern = pattern_where(30, [](std::size_t i) { return i == 3; });
    const ProcessResult r = run(input, pattern);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Input bit stream file " + in + ": frame 13 at byte offset " +
                         std::to_string(head.size()) + " has frame type " + std::to_string(c.type) +
                         ", which " + c.name + " storage files do not carry\n");
    EXPECT_EQ(dir.read("out.amr"), expected_storage_output(c.codec, head, pattern));
  }
}

// The failures of a storage run are quarnel's usual ones, worded as for
// 250-word frames.
TEST_F(QuarnelStorageTest, FailedWritesAndInvalidWordsAreReportedAsAlways) {
  in = dir.write("in.amr", make_storage(Codec::amr, 30, 3));
  pat = dir.write("pat.192", pattern_bytes({GOOD, ERASED}));
  const ProcessResult full = run_process(QUARNEL, {in, pat, "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "/dev/full: No space left on device\n");
  // A pattern as long as the file: the only write is the last one.
  pat = dir.write("pat.192", pattern_where(30, [](std::size_t i) { return i % 2 == 1; }));
  const ProcessResult last = run_process(QUARNEL, {in, pat, "/dev/full"});
  EXPECT_EQ(last.status, 1);
  EXPECT_EQ(last.err, "/dev/full: No space left on device\n");
  pat = dir.write("pat.192", pattern_bytes({GOOD, ERASED}));

  // The fourth word is stored most-significant byte first.
  const Bytes head = make_storage(Codec::amr_wb, {3, 14, 9}, 5);
  const Bytes input = head + make_storage(Codec::amr_wb, {15, 2}, 8).substr(9);
  const Bytes words = pattern_bytes({GOOD, ERASED, GOOD, 0x216B, GOOD});
  const ProcessResult invalid = run(input, words);
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(invalid.err, "invalid pattern file: Invalid argument\n");
  EXPECT_EQ(dir.read("out.amr"), expected_storage_output(Codec::amr_wb, head, words));
}

TEST_F(QuarnelStorageTest, MultiChannelFilesAreRefusedBeforeTheOutputIsTouched) {
  for (const Bytes& magic : {Bytes("#!AMR_MC1.0\n"), Bytes("#!AMR-WB_MC1.0\n")}) {
    SCOPED_TRACE(magic);
    in = dir.write("in.amr", magic + Bytes(4, '\0') + make_bitstream(2));
    pat = dir.write("pat.192", pattern_bytes({GOOD}));
    const std::string kept = dir.write("kept.amr", "keep me");
    const std::string error = "Error: Input bit stream file " + in +
                              " is a multi-channel storage file; quarnel reads single-channel "
                              "AMR and AMR-WB files\n";
    for (const std::string& output : {kept, dir.path("new.amr")}) {
      const ProcessResult r = run_process(QUARNEL, {in, pat, output});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, error);
    }
    EXPECT_EQ(dir.read("kept.amr"), "keep me");
    EXPECT_FALSE(dir.exists("new.amr"));
  }
}

// Bitstreams of 250-word frames whose first bytes start a magic, or are a
// magic's line with another ending, are read as they always were, from a
// file and from a pipe.
TEST_F(QuarnelStorageTest, BitstreamsThatOnlyLookLikeAMagicAreReadAsBitstreams) {
  for (const Bytes& start :
       {Bytes("#!AMR"), Bytes("#!AMR\r\n"), Bytes("#!AMR-WB "), Bytes("#!AMR-WB_MC1.1\n")}) {
    SCOPED_TRACE(start);
    Bytes input = make_bitstream(3, 17);
    input.replace(0, start.size(), start);
    const Bytes pattern = pattern_bytes({GOOD, ERASED});
    const ProcessResult r = run(input, pattern);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, WRAP_WARNING + summary_text(in, pat, out, 1, 3, 1, "33.333333"));
    EXPECT_EQ(dir.read("out.amr"), expected_output(input, pattern));

    ProcessOptions piped;
    piped.stdin_data = input;
    const ProcessResult p = run_process(QUARNEL, {"/dev/stdin", pat, "/dev/stdout"}, piped);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, expected_output(input, pattern));
  }
  // Shorter than any magic: no whole frame, and no storage file either.
  const ProcessResult r = run("#!AMR-WB", pattern_bytes({GOOD}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, summary_text(in, pat, out, 0, 0, 0, "0.000000"));
  EXPECT_EQ(dir.read("out.amr"), "");
}

// A storage file without its magic line (as GStreamer's encoders write one)
// is read as 250-word frames, as always, after a warning that says what it
// looks like and how to mend it; a bitstream of 250-word frames whose bit
// words are 0 and 1 gets no such warning, whatever its first bytes.
TEST_F(QuarnelStorageTest, AStorageFileWithoutItsMagicIsNamedAndReadAsBefore) {
  struct Case {
    Codec codec;
    const char* name;  // of the input
    std::string warning;
  };
  for (const Case& c :
       {Case{Codec::amr, "in.amr",
             "AMR storage frames without the file's first line \"#!AMR\"; "
             "if so, add the line: printf '#!AMR\\n' | cat - "},
        Case{Codec::amr_wb, "my speech.awb",
             "AMR-WB storage frames without the file's first line \"#!AMR-WB\"; if so, add "
             "the line: printf '#!AMR-WB\\n' | cat - "}}) {
    SCOPED_TRACE(c.name);
    const Bytes input = make_storage(c.codec, 300, 8).substr(storage_magic(c.codec).size());
    in = dir.write(c.name, input);
    pat = dir.write("pat.192", pattern_where(300, [](std::size_t i) { return i % 3 == 0; }));
    out = dir.path("out.bit");
    const ProcessResult r = run_process(QUARNEL, {in, pat, out});
    EXPECT_EQ(r.status, 0);
    const long long frames = static_cast<long long>(input.size() / 500);
    const std::string quoted = c.codec == Codec::amr ? in : "'" + in + "'";
    const long long distorted = (frames + 2) / 3;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%f",
                  100.0 * static_cast<double>(distorted) / static_cast<double>(frames));
    std::string expected = "Warning: Input bit stream file " + in;
    expected += " does not hold frames of 250 words: its first bytes look like " + c.warning;
    expected += quoted + (c.codec == Codec::amr ? " > fixed.amr\n" : " > fixed.awb\n");
    expected += summary_text(in, pat, out, 0, frames, distorted, rate);
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(dir.read("out.bit"), expected_output(input, dir.read("pat.192")));
  }
  // 250-word frames with bits 0 and 1 that also read as headless AMR-WB
  // frames (a zero header every 18 bytes, 6.60 kbit/s frames), but not as
  // AMR ones: the bits alone say they are a bitstream.
  Bytes bits(1000, '\0');
  for (std::size_t i = 2; i < bits.size(); i += 14) {
    bits[i] = i % 18 == 0 ? '\0' : '\1';
  }
  const ProcessResult r = run(bits, pattern_bytes({GOOD, GOOD}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, summary_text(in, pat, out, 0, 2, 0, "0.000000"));
}

}  // namespace
}  // namespace quarnel::test

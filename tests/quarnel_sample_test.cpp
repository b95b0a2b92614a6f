// quarnel-sample: the sample data the quick start, the tests and the
// benchmarks stand on, checked against the generator's own definition.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

const std::string SAMPLE = QUARNEL_SAMPLE_BINARY;

// SplitMix64 as its authors define it, written out here apart from the
// program's copy.
struct Reference {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
  }
};

void put_word(Bytes& bytes, std::uint16_t word) {
  bytes += static_cast<char>(word & 0xFFU);
  bytes += static_cast<char>(word >> 8U);
}

// The sample call's capture holds a packet for every frame the pattern
// keeps and none for the others, with its sequence numbers wrapping: rtp
// reads the pattern back from it, and the other files stay as they were.
TEST(QuarnelSample, ItsCaptureHoldsThePatternsLosses) {
  TempDir dir;
  ASSERT_EQ(run_process(SAMPLE, {"1200", "5", "3", dir.path("a.bit"), dir.path("a.192")}).status,
            0);
  const ProcessResult r = run_process(
      SAMPLE, {"1200", "5", "3", dir.path("b.bit"), dir.path("b.192"), dir.path("call.pcap")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("b.bit"), dir.read("a.bit"));
  EXPECT_EQ(dir.read("b.192"), dir.read("a.192"));
  if (!QUARNEL_RTP) {
    GTEST_SKIP() << "quarnel-pattern rtp is not built (no libpcap)";
  }
  for (const char* payload : {"generic", "amr"}) {
    SCOPED_TRACE(payload);
    const ProcessResult rtp =
        run_process(QUARNEL_PATTERN_BINARY, {"rtp", "-q", "--payload", payload, "--frames", "1200",
                                             dir.path("call.pcap"), dir.path("read.192")});
    ASSERT_EQ(rtp.status, 0) << rtp.err;
    EXPECT_EQ(dir.read("read.192"), dir.read("a.192"));
  }
}

TEST(QuarnelSample, WritesTheFramesAndPatternItsSeedDefines) {
  TempDir dir;
  const ProcessResult r =
      run_process(SAMPLE, {"40", "25", "7", dir.path("s.bit"), dir.path("s.192")});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  Reference random{7};
  Bytes frames;
  Bytes pattern;
  for (int frame = 0; frame < 40; ++frame) {
    // Types 0 to 7 without 3: seven of them, evenly.
    const auto type = static_cast<std::uint16_t>(random.next() % 7U);
    put_word(frames, static_cast<std::uint16_t>(type < 3 ? type : type + 1));
    std::uint64_t bits = 0;
    for (int word = 0; word < 244; ++word) {
      if (word % 64 == 0) {
        bits = random.next();
      }
      put_word(frames, static_cast<std::uint16_t>((bits >> (word % 64)) & 1U));
    }
    frames += std::string(10, '\0');
    const double unit = static_cast<double>(random.next() >> 11U) * 0x1.0p-53;
    put_word(pattern, unit < 0.25 ? ERASED : GOOD);
  }
  EXPECT_EQ(dir.read("s.bit"), frames);
  EXPECT_EQ(dir.read("s.192"), pattern);
}

TEST(QuarnelSample, ChecksItsArgumentsAsTheOtherProgramsDo) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string bit = dir.path("a.bit");
  const std::string pat = dir.path("a.192");
  const std::vector<Case> cases = {
      {{"-5", "3", "1", bit, pat}, "FRAMES takes a whole number, not '-5'"},
      {{"10", "-0.5", "1", bit, pat}, "PERCENT takes a percentage from 0 to 100, not '-0.5'"},
      {{"10", "abc", "1", bit, pat}, "PERCENT takes a percentage from 0 to 100, not 'abc'"},
      {{"10", "300", "1", bit, pat}, "PERCENT takes a percentage from 0 to 100, not '300'"},
      {{"10", "3", "x", bit, pat}, "SEED takes an unsigned 64-bit number, not 'x'"},
      {{"10", "3", "1", bit}, "expected FRAMES PERCENT SEED BITSTREAM PATTERN [CAPTURE]"},
      {{}, "expected FRAMES PERCENT SEED BITSTREAM PATTERN [CAPTURE]"},
      {{"--format", "amr-nb", "10", "3", "1", bit, pat},
       "unknown form 'amr-nb'; forms are bit, amr, amr-wb"},
      {{"10", "3", "1", bit, pat, "--format"}, "--format takes a form: bit, amr or amr-wb"},
      {{"--format", "-5", "10", "3", "1", bit, pat},
       "unknown form '-5'; forms are bit, amr, amr-wb"},
      {{"--frames", "10", "3", "1", bit, pat}, "unknown option '--frames'"},
      {{"--format=amr", "10", "3", "1", bit, pat, dir.path("c.pcap")},
       "CAPTURE goes with --format bit"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = run_process(SAMPLE, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quarnel-sample: " + c.message + " (try 'quarnel-sample --help')\n");
    EXPECT_FALSE(dir.exists("a.bit"));
  }
}

// The storage files are what encoders write: the magic, then frames of the
// codec's types with their sizes, Q = 1, zero padding after the speech
// bits; talkspurts in one mode each, pauses that open with SID; every mode,
// SID and NO_DATA appear. quarnel reads them back frame for frame.
TEST(QuarnelSample, WritesStorageFilesOfEveryFrameTypeAnEncoderWrites) {
  struct Case {
    const char* form;
    Codec codec;
    std::vector<int> speech_bits;  // by type: -1 never written
    unsigned sid;
  };
  for (const Case& c :
       {Case{"amr",
             Codec::amr,
             {95, 103, 118, 134, 148, 159, 204, 244, 39, -1, -1, -1, -1, -1, -1, 0},
             8},
        Case{"amr-wb",
             Codec::amr_wb,
             {132, 177, 253, 285, 317, 365, 397, 461, 477, 40, -1, -1, -1, -1, -1, 0},
             9}}) {
    SCOPED_TRACE(c.form);
    TempDir dir;
    const ProcessResult r = run_process(
        SAMPLE, {"--format", c.form, "20000", "10", "5", dir.path("s.amr"), dir.path("s.192")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes file = dir.read("s.amr");
    ASSERT_EQ(file.substr(0, storage_magic(c.codec).size()), storage_magic(c.codec));
    std::map<unsigned, std::size_t> seen;
    std::size_t frames = 0;
    unsigned previous = c.sid;
    for (std::size_t at = storage_magic(c.codec).size(); at < file.size(); ++frames) {
      const auto header = static_cast<unsigned char>(file[at]);
      const unsigned type = (header >> 3U) & 15U;
      ASSERT_GE(c.speech_bits[type], 0) << "frame " << frames << " of type " << type;
      ASSERT_EQ(header & 0x87U, 0x04U) << "frame " << frames << ": padding 0 and Q = 1";
      const auto bits = static_cast<std::size_t>(c.speech_bits[type]);
      const std::size_t size = 1 + (bits + 7) / 8;
      ASSERT_LE(at + size, file.size());
      if (bits % 8 != 0) {
        EXPECT_EQ(static_cast<unsigned char>(file[at + size - 1]) & (0xFFU >> (bits % 8)), 0U)
            << "frame " << frames;
      }
      const bool speech = type < c.sid;
      if (speech && previous < c.sid) {
        EXPECT_EQ(type, previous) << "frame " << frames << ": a mode change inside a talkspurt";
      }
      if (!speech && previous < c.sid) {
        EXPECT_EQ(type, c.sid) << "frame " << frames << ": a pause that does not open with SID";
      }
      previous = type;
      ++seen[type];
      at += size;
    }
    EXPECT_EQ(frames, 20000U);
    for (unsigned type = 0; type < 16; ++type) {
      EXPECT_EQ(seen.contains(type), c.speech_bits[type] >= 0) << "type " << type;
    }
    EXPECT_EQ(dir.read("s.192").size(), 40000U);

    const ProcessResult q =
        run_process(QUARNEL_BINARY, {dir.path("s.amr"), dir.path("s.192"), dir.path("e.amr")});
    EXPECT_EQ(q.status, 0) << q.err;
    EXPECT_EQ(dir.read("e.amr"), expected_storage_output(c.codec, file, dir.read("s.192")));
  }
}

// The same safeguards as quarnel-pattern's outputs: two operands naming one
// file, a disk that fills up midway and a full standard output are
// failures, named, that leave the files there as they were.
TEST(QuarnelSample, RefusesOneFileTwiceAndKeepsOldFilesOnAFailedWrite) {
  TempDir dir;
  const std::string a = dir.write("a.bit", "old bitstream");
  const std::string p = dir.write("a.192", "old pattern");
  ASSERT_EQ(::link(a.c_str(), dir.path("hard.bit").c_str()), 0);
  ASSERT_EQ(::symlink(p.c_str(), dir.path("soft.192").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string fresh = dir.path("fresh");
  const std::vector<Case> clashes = {
      {{fresh, fresh}, "PATTERN " + fresh + " is the same file as BITSTREAM " + fresh},
      {{a, dir.path("hard.bit")},
       "PATTERN " + dir.path("hard.bit") + " is the same file as BITSTREAM " + a},
      {{a, p, dir.path("soft.192")},
       "CAPTURE " + dir.path("soft.192") + " is the same file as PATTERN " + p},
      {{dir.path("./fresh"), fresh},
       "PATTERN " + fresh + " is the same file as BITSTREAM " + dir.path("./fresh")},
  };
  for (const Case& c : clashes) {
    std::vector<std::string> args = {"10", "3", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = run_process(SAMPLE, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quarnel-sample: " + c.err + "; refusing to write both\n");
  }

  // A file size limit fails the writes as a full disk does (EFBIG), not by
  // the signal it sends.
  const ProcessResult full =
      run_process("/bin/sh", {"-c", "ulimit -f 64; exec " + SAMPLE + " 2000 3 1 " + a + " " + p});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, a + ": File too large\n");

  ProcessOptions to_full;
  to_full.stdout_appends_to = "/dev/full";
  const ProcessResult help = run_process(SAMPLE, {"--help"}, to_full);
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.err, "quarnel-sample: standard output: No space left on device\n");

  EXPECT_EQ(dir.read("a.bit"), "old bitstream");
  EXPECT_EQ(dir.read("a.192"), "old pattern");
  EXPECT_FALSE(dir.exists("fresh"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path(""))) {
    ++files;
  }
  EXPECT_EQ(files, 4U) << "a temporary file was left";
}

// A signal that ends a run removes every file it was writing, not only
// the first: the capture goes to a FIFO that no one reads (the test holds
// it open), so the run waits there with the bitstream and the pattern open,
// and the signal comes once both hold bytes.
TEST(QuarnelSample, ASignalRemovesEveryFileInProgress) {
  TempDir dir;
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int held = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const ProcessResult r =
      run_and_signal_when(SAMPLE, {"100000", "3", "1", dir.path("a.bit"), dir.path("a.192"), fifo},
                          dir.path(""), ".a.192.*", 0, "TERM");
  ::close(held);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"fifo"});
}

// A file that cannot be put in place when the run ends fails the run, and
// the files after it are not put in place either. The capture goes to a
// FIFO that the test drains only once it has turned BITSTREAM into a folder
// with a file in it, which no rename can replace.
TEST(QuarnelSample, AFailedCommitFailsTheRunAndKeepsTheOldFiles) {
  TempDir dir;
  const std::string a = dir.path("a.bit");
  const std::string p = dir.write("a.192", "old pattern");
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int held = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  ASSERT_GE(held, 0);
  ProcessOptions options;
  options.deadline_seconds = 20;
  std::future<ProcessResult> run = std::async(std::launch::async, [&] {
    return run_process(SAMPLE, {"5000", "3", "1", a, p, fifo}, options);
  });
  // The capture fills the FIFO long before the run ends: the bitstream's
  // replacement is there by then.
  const auto temporary = [&dir] {
    return std::ranges::any_of(dir.entries(),
                               [](const std::string& name) { return name.starts_with(".a.bit."); });
  };
  while (!temporary() && run.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
  }
  std::filesystem::create_directory(a);
  dir.write("a.bit/inside", "");
  char sink[65536];
  while (run.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    while (::read(held, sink, sizeof sink) > 0) {
    }
  }
  ::close(held);
  const ProcessResult r = run.get();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, a + ": Is a directory\n");
  EXPECT_EQ(dir.read("a.192"), "old pattern");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.192", "a.bit", "fifo"}));
}

}  // namespace
}  // namespace quarnel::test

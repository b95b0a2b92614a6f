// quarnel-sample: the sample data the quick start, the tests and the
// benchmarks stand on, checked against the generator's own definition.

#include <cstdint>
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
    put_word(frames, static_cast<std::uint16_t>(random.next() & 7U));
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
      {{"10", "abc", "1", bit, pat}, "PERCENT takes a percentage from 0 to 100, not 'abc'"},
      {{"10", "300", "1", bit, pat}, "PERCENT takes a percentage from 0 to 100, not '300'"},
      {{"10", "3", "x", bit, pat}, "SEED takes an unsigned 64-bit number, not 'x'"},
      {{"10", "3", "1", bit}, "expected FRAMES PERCENT SEED BITSTREAM PATTERN [CAPTURE]"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = run_process(SAMPLE, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quarnel-sample: " + c.message + " (try 'quarnel-sample --help')\n");
    EXPECT_FALSE(dir.exists("a.bit"));
  }
}

}  // namespace
}  // namespace quarnel::test

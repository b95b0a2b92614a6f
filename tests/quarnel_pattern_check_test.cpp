// quarnel-pattern check: accepts what quarnel accepts, explains what it refuses.

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

// Pins the exit status and both output streams: a valid pattern reports on standard output alone,
// an odd trailing byte adds a warning but keeps status 0, and a refusal leaves standard output
// empty.
TEST(QuarnelPatternCheck, AcceptsWhatQuarnelAccepts) {
  TempDir dir;
  const ProcessResult ok =
      pattern_tool({"check", dir.write("p.192", pattern_bytes({GOOD, ERASED, GOOD, GOOD}))});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out,
            dir.path("p.192") + ": valid g192 pattern: 4 frames, 1 erased, rate 25.000000 %\n");
  EXPECT_EQ(ok.err, "");

  // Three bytes make one whole two-byte word and one byte over, so the warning counts one frame.
  const ProcessResult odd =
      pattern_tool({"check", dir.write("odd.192", pattern_bytes({GOOD}) + "\x21")});
  EXPECT_EQ(odd.status, 0);
  EXPECT_EQ(odd.err, "quarnel-pattern: warning: " + dir.path("odd.192") +
                         ": odd trailing byte after frame 1; quarnel ignores it\n");

  // quarnel stops on a pattern without a whole word, so check refuses it.
  for (const Bytes& bytes : {Bytes(""), Bytes("\x21")}) {
    // Zero bytes and one byte both hold no whole word. The same file name is written again on each
    // pass, so both cases expect the same text.
    const ProcessResult empty = pattern_tool({"check", dir.write("empty.192", bytes)});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "");
    EXPECT_NE(empty.err.find("quarnel-pattern: " + dir.path("empty.192") +
                             ": no frames; quarnel stops with \"Error: Error pattern file read "
                             "failure\" on any bitstream that has a frame\n"),
              std::string::npos)
        << empty.err;
  }
}

TEST(QuarnelPatternCheck, ExplainsARefusedPatternAndTheFixWorks) {
  TempDir dir;
  // Stored high byte first, the words are 0x6B21, 0x6B21 and 0x6B20. Read low byte first, the
  // leading pair 6B 21 becomes 0x216B, the invalid word the message quotes.
  const std::string be = dir.write("be.192", Bytes("\x6B\x21\x6B\x21\x6B\x20", 6));
  const ProcessResult r = pattern_tool({"check", be});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "quarnel-pattern: " + be +
                       ": frame 1: invalid g192 word 0x216B; quarnel stops there with \"invalid "
                       "pattern file\"\n"
                       "likely cause: the words are stored most-significant byte first (g192-be); "
                       "fix: quarnel-pattern convert --from g192-be --to g192 " +
                       be + " " + dir.path("be-g192.192") + "\n");
  // Runs the very command the message suggests, so the advice itself is tested and not only its
  // wording.
  ASSERT_EQ(
      pattern_tool({"convert", "--from", "g192-be", "--to", "g192", be, dir.path("be-g192.192")})
          .status,
      0);
  EXPECT_EQ(pattern_tool({"check", dir.path("be-g192.192")}).status, 0);
  EXPECT_EQ(dir.read("be-g192.192"), pattern_bytes({GOOD, GOOD, ERASED}));

  // stats reads g192 by default and diagnoses in the same way, from a pipe too.
  ProcessOptions piped;
  // One byte a frame: read as a g192 word, the first two bytes give 0x2121, which is invalid.
  // Standard input has no file name to put in a command, so the advice is to save the pattern
  // first.
  piped.stdin_data = Bytes("\x21\x21\x20", 3);
  const ProcessResult stats = pattern_tool({"stats", "-"}, piped);
  EXPECT_EQ(stats.status, 1);
  EXPECT_EQ(stats.out, "");
  EXPECT_NE(
      stats.err.find("(byte); fix: save the pattern to a file first, then run: quarnel-pattern "
                     "convert --from byte --to g192 FILE FILE-g192.192\n"),
      std::string::npos)
      << stats.err;
}

}  // namespace
}  // namespace quarnel::test

// quarnel-pattern convert: round trips through every form, and failures named.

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

// Each form is written from file to file and comes back through standard input and output, so both
// ways of moving data are covered. Equal bytes at the end mean that the two conversions together
// neither lost nor changed a frame; g192 to g192 tests plain copying.
TEST(QuarnelPatternConvert, RoundTripsThroughEveryForm) {
  TempDir dir;
  const std::string g192 = dir.path("a.192");
  ASSERT_EQ(pattern_tool({"generate", "--frames", "4000", "--rate", "20", "--model", "gilbert",
                          "--burst", "3", "-q", g192})
                .status,
            0);
  for (const char* form : {"g192-be", "byte", "compact", "text", "g192"}) {
    SCOPED_TRACE(form);
    const std::string middle = dir.path(std::string("b.") + form);
    const std::string back = dir.path("c.192");
    ASSERT_EQ(pattern_tool({"convert", "--from", "g192", "--to", form, g192, middle}).status, 0);
    ProcessOptions piped;
    piped.stdin_data = dir.read(std::string("b.") + form);
    const ProcessResult r =
        pattern_tool({"convert", "--from", form, "--to", "g192", "-", "-"}, piped);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, dir.read("a.192"));
  }
}

std::string clash_message(const std::string& output, const std::string& input) {
  return "quarnel-pattern: " + output + " is the same file as " + input +
         "; refusing to overwrite it\n";
}

TEST(QuarnelPatternConvert, FailuresAreNamedAndNeverSuccess) {
  TempDir dir;
  // Line breaks do not count as frames: the first line holds frames 1 to 3, so the '?' is frame 5.
  const std::string p = dir.write("p.txt", "..X\n.?X\n");
  const ProcessResult invalid =
      pattern_tool({"convert", "--from", "text", "--to", "g192", p, dir.path("o")});
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(invalid.err,
            "quarnel-pattern: " + p + ": frame 5: invalid text character '?' (0x3F)\n");

  const ProcessResult missing =
      pattern_tool({"convert", "--from", "text", "--to", "g192", dir.path("nope"), dir.path("o")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "quarnel-pattern: " + dir.path("nope") + ": No such file or directory\n");

  // /dev/full opens normally but fails writes with ENOSPC. The three frames make only 6 bytes, so
  // an error that shows up when a small buffer is finally written must still reach the exit
  // status.
  const ProcessResult full = pattern_tool(
      {"convert", "--from", "text", "--to", "g192", dir.write("ok", "..X"), "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "quarnel-pattern: /dev/full: No space left on device\n");

  const ProcessResult gen =
      pattern_tool({"generate", "--frames", "10", "--rate", "3", "/dev/full"});
  EXPECT_EQ(gen.status, 1);
  EXPECT_EQ(gen.err, "quarnel-pattern: /dev/full: No space left on device\n");

  // Neither link has the input's path, so comparing names would miss them; the clash has to be
  // found from the file itself.
  ASSERT_EQ(::link(p.c_str(), dir.path("hard.txt").c_str()), 0);
  ASSERT_EQ(::symlink(p.c_str(), dir.path("soft.txt").c_str()), 0);
  for (const std::string& output : {p, dir.path("hard.txt"), dir.path("soft.txt")}) {
    const ProcessResult same =
        pattern_tool({"convert", "--from", "text", "--to", "text", p, output});
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, clash_message(output, p));
    // The bytes must be intact after each refusal, so the output may not be truncated before the
    // clash is known.
    EXPECT_EQ(dir.read("p.txt"), "..X\n.?X\n");
  }
}

}  // namespace
}  // namespace quarnel::test

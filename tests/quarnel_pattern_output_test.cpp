// What quarnel-pattern leaves behind: an output replaced whole or not at
// all, never its own input, and a run that ends at the first failed write.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(QuarnelPatternOutput, AFailedConversionLeavesTheOldOutputAsItWas) {
  TempDir dir;
  const Bytes kept = pattern_bytes({GOOD, ERASED, GOOD});
  dir.write("keep.192", kept);
  const std::string typo = dir.write("typo.txt", "# p\n..X..\n..XX.o..\n");
  const std::string g192 = dir.write("real.192", pattern_bytes({GOOD, GOOD, ERASED, GOOD}));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"convert", "--from", "text", "--to", "g192", typo, dir.path("keep.192")},
       typo + ": frame 11: invalid text character 'o' (0x6F)"},
      {{"convert", "--from", "byte", "--to", "g192", g192, dir.path("keep.192")},
       g192 + ": frame 2: invalid byte value 0x6B"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = pattern_tool(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quarnel-pattern: " + c.err + "\n");
    EXPECT_EQ(dir.read("keep.192"), kept);
    EXPECT_EQ(folder_entries(dir.path("")),
              (std::vector<std::string>{"keep.192", "real.192", "typo.txt"}));
  }
  // A new output that fails is not created at all.
  EXPECT_EQ(
      pattern_tool({"convert", "--from", "text", "--to", "g192", typo, dir.path("new.192")}).status,
      1);
  EXPECT_FALSE(dir.exists("new.192"));
}

mode_t mode_of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A private file stays private; a new one gets the mode new files get.
TEST(QuarnelPatternOutput, ASuccessReplacesTheFileAndKeepsItsMode) {
  TempDir dir;
  const std::string out = dir.write("out.txt", "old contents, longer than the new ones");
  ASSERT_EQ(::chmod(out.c_str(), 0600), 0);
  const auto generate = [](const std::string& path) {
    return pattern_tool(
               {"generate", "--frames", "3", "--rate", "0", "--format", "text", "-q", path})
        .status;
  };
  ASSERT_EQ(generate(out), 0);
  EXPECT_EQ(dir.read("out.txt"), "...\n");
  EXPECT_EQ(mode_of(out), 0600U);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(generate(dir.path("fresh.txt")), 0);
  EXPECT_EQ(mode_of(dir.path("fresh.txt")), 0666U & ~mask);
  std::filesystem::remove(dir.path("fresh.txt"));
  // Through a symbolic link: the file it names is replaced, the link stays.
  ASSERT_EQ(::symlink(out.c_str(), dir.path("link").c_str()), 0);
  ASSERT_EQ(pattern_tool({"convert", "--from", "text", "--to", "byte", dir.write("x.txt", "X.X"),
                          dir.path("link")})
                .status,
            0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link")));
  EXPECT_EQ(dir.read("out.txt"), "\x20\x21\x20");
  EXPECT_EQ(folder_entries(dir.path("")), (std::vector<std::string>{"link", "out.txt", "x.txt"}));
}

TEST(QuarnelPatternOutput, StandardOutputThatIsTheInputIsRefused) {
  TempDir dir;
  const Bytes pattern = pattern_bytes({GOOD, ERASED});
  const std::string path = dir.write("f.192", pattern);
  ProcessOptions appending;
  appending.stdout_appends_to = path;
  appending.deadline_seconds = 20;
  const ProcessResult r =
      pattern_tool({"convert", "--from", "g192", "--to", "g192", path, "-"}, appending);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quarnel-pattern: standard output is the same file as " + path +
                       "; refusing to overwrite it\n");
  EXPECT_EQ(dir.read("f.192"), pattern);
}

// Each of these ran on after its first failed write, some for ever.
TEST(QuarnelPatternOutput, TheFirstFailedWriteEndsTheRun) {
  ProcessOptions closed;
  closed.stdout_reader_closed = true;
  closed.deadline_seconds = 20;
  ProcessOptions plain;
  plain.deadline_seconds = 20;
  struct Case {
    std::vector<std::string> args;
    const ProcessOptions& options;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"generate", "--frames", "18446744073709551615", "--rate", "3", "-q", "/dev/full"},
       plain,
       "/dev/full: No space left on device"},
      // /dev/zero is an endless compact pattern of received frames.
      {{"convert", "--from", "compact", "--to", "g192", "/dev/zero", "/dev/full"},
       plain,
       "/dev/full: No space left on device"},
      {{"convert", "--from", "compact", "--to", "text", "/dev/zero", "-"},
       closed,
       "standard output: Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " to " + c.args.back());
    const ProcessResult r = pattern_tool(c.args, c.options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quarnel-pattern: " + c.err + "\n");
  }
}

// A reader that has what it wants is no failure for a generator, as for
// `yes | head`; a converter that could not deliver its input fails.
TEST(QuarnelPatternOutput, AGeneratorWhoseReaderStopsEndsQuietly) {
  ProcessOptions closed;
  closed.stdout_reader_closed = true;
  closed.deadline_seconds = 20;
  for (const bool quiet : {true, false}) {
    std::vector<std::string> args = {"generate", "--frames", "18446744073709551615",
                                     "--rate",   "3",        "-"};
    if (quiet) {
      args.insert(args.begin() + 1, "-q");
    }
    const ProcessResult r = pattern_tool(args, closed);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

TEST(QuarnelPatternOutput, ClosedStandardOutputIsNeverTakenForAFile) {
  TempDir dir;
  const std::string pattern = dir.write("b.192", pattern_bytes({GOOD, ERASED}));
  ProcessOptions closed;
  closed.stdout_closed = true;
  const ProcessResult r =
      pattern_tool({"convert", "--from", "g192", "--to", "text", pattern, "-"}, closed);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quarnel-pattern: standard output: Bad file descriptor\n");
  EXPECT_EQ(dir.read("b.192"), pattern_bytes({GOOD, ERASED}));
}

TEST(QuarnelPatternOutput, ALikePatternIsNeverItsOwnOutput) {
  TempDir dir;
  const Bytes pattern = pattern_where(400, [](std::size_t i) { return i % 10 < 2; });
  const std::string in = dir.write("in.192", pattern);
  std::filesystem::create_directory(dir.path("d"));
  ASSERT_EQ(::symlink(in.c_str(), dir.path("link").c_str()), 0);
  for (const std::string& out : {in, dir.path("link"), dir.path("d/../in.192")}) {
    SCOPED_TRACE(out);
    const ProcessResult r =
        pattern_tool({"generate", "--like", in, "--model", "gilbert", "-q", out});
    EXPECT_EQ(r.status, 1);
    std::string expected = "quarnel-pattern: " + out;
    expected += " is the same file as " + in + "; refusing to overwrite it\n";
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(dir.read("in.192"), pattern);
  }
}

TEST(QuarnelPatternOutput, OtherHardLinksAreToldTheyKeepTheOldContents) {
  TempDir dir;
  const std::string out = dir.write("out.txt", "old");
  ASSERT_EQ(::link(out.c_str(), dir.path("other").c_str()), 0);
  const ProcessResult r =
      pattern_tool({"generate", "--frames", "2", "--rate", "0", "--format", "text", "-q", out});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "quarnel-pattern: warning: " + out +
                       " has 1 other hard link; it keeps the old contents\n");
  EXPECT_EQ(dir.read("out.txt"), "..\n");
  EXPECT_EQ(dir.read("other"), "old");
}

TEST(QuarnelPatternOutput, TemporaryFilesLeftByAStoppedRunAreNamed) {
  TempDir dir;
  const std::string leftover = dir.write(".out.192.Ab12Cd", "half");
  dir.write(".out.192.other", "unrelated");
  const std::string out = dir.path("out.192");
  const ProcessResult r = pattern_tool({"generate", "--frames", "2", "--rate", "0", "-q", out});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "quarnel-pattern: warning: " + leftover +
                       " looks left over from an earlier run that was stopped before it could "
                       "clean up; remove it unless a run is writing " +
                       out + " now\n");
}

// Whatever signal stops a run, the old file stays and no temporary is
// left: timeout sends the signal, prlimit makes the kernel send SIGXFSZ.
TEST(QuarnelPatternOutput, EveryTerminatingSignalRemovesTheTemporaryFile) {
  TempDir dir;
  const std::string out = dir.write("out.192", "old");
  const std::vector<std::string> endless = {QUARNEL_PATTERN_BINARY,
                                            "generate",
                                            "--frames",
                                            "18446744073709551615",
                                            "--rate",
                                            "3",
                                            "-q",
                                            out};
  for (const char* name : {"INT", "TERM", "HUP", "QUIT", "USR1", "USR2", "ALRM", "XFSZ"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> args;
    if (std::string(name) == "XFSZ") {
      args = {"--core=0", "--fsize=100000"};
    } else {
      args = {"--core=0", "timeout", "--preserve-status", "-s", name, "0.3"};
    }
    args.insert(args.end(), endless.begin(), endless.end());
    const ProcessResult r = run_process("/usr/bin/prlimit", args);
    EXPECT_GT(r.status, 128) << r.err;
    EXPECT_EQ(folder_entries(dir.path("")), std::vector<std::string>{"out.192"});
    EXPECT_EQ(dir.read("out.192"), "old");
  }
}

}  // namespace
}  // namespace quarnel::test

// What quarnel does to the file named as its output: nothing, when the run
// fails before its first frame; a whole replacement, or the old file kept,
// when it fails later or is stopped.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

const std::string QUARNEL = QUARNEL_BINARY;
const std::string READ_FAILURE = "Error: Error pattern file read failure\n";
const std::string INVALID = "invalid pattern file: Invalid argument\n";

struct EarlyFailure {
  const char* name;
  Bytes input;
  Bytes pattern;  // written as pat.192, unless the pattern is a folder
  bool pattern_is_folder;
  std::string err;
};

// An invalid first word, a pattern with no word, a pattern that cannot be
// read, and the operands swapped: an earlier output given as the pattern,
// whose first word is a frame type. Each fails before a frame is written.
TEST(QuarnelOutput, ARunThatFailsBeforeItsFirstFrameLeavesTheOutputAsItWas) {
  const Bytes earlier_output = make_bitstream(3, 0, 9);
  const std::vector<EarlyFailure> cases = {
      {"big-endian first word", make_bitstream(2), Bytes("\x6B\x21\x6B\x21", 4), false, INVALID},
      {"empty pattern", make_bitstream(2), Bytes(), false, WRAP_WARNING + READ_FAILURE},
      {"one byte", make_bitstream(2), Bytes("\x21", 1), false, WRAP_WARNING + READ_FAILURE},
      {"pattern is a folder", make_bitstream(2), Bytes(), true, READ_FAILURE},
      {"swapped operands", make_bitstream(2), earlier_output, false, INVALID},
      {"storage frame of a type AMR lacks", storage_magic(Codec::amr) + "\x4C", Bytes(), false,
       "Error: Input bit stream file IN: frame 1 at byte offset 6 has frame type 9, which AMR "
       "storage files do not carry\n"},
      {"a storage file of one frame", storage_magic(Codec::amr) + storage_frame(Codec::amr, 7, 1),
       Bytes(), false, WRAP_WARNING + READ_FAILURE},
  };
  for (const EarlyFailure& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool existing : {true, false}) {
      TempDir dir;
      const std::string in = dir.write("in.bit", c.input);
      std::string pat = dir.path("pat.192");
      if (c.pattern_is_folder) {
        ASSERT_EQ(::mkdir(pat.c_str(), 0755), 0);
      } else {
        pat = dir.write("pat.192", c.pattern);
      }
      if (existing) {
        dir.write("out.bit", c.pattern + "keep me");
      }
      const ProcessResult r = run_process(QUARNEL, {in, pat, dir.path("out.bit")});
      EXPECT_EQ(r.status, 1);
      std::string err = c.err;  // IN stands for the input's path
      if (const std::size_t at = err.find("IN:"); at != std::string::npos) {
        err.replace(at, 2, in);
      }
      EXPECT_EQ(r.err, err);
      std::vector<std::string> expected = {"in.bit", "pat.192"};
      if (existing) {
        expected.insert(expected.begin() + 1, "out.bit");
        EXPECT_EQ(dir.read("out.bit"), c.pattern + "keep me");
      }
      EXPECT_EQ(dir.entries(), expected);
    }
  }
}

// An invalid word later on keeps the frames before it, in place of the old
// file, which takes its mode from the file it replaces; a symbolic link
// stays a link, and other hard links keep the old bytes and are named.
TEST(QuarnelOutput, ARegularOutputIsReplacedKeepingItsModeAndLinks) {
  TempDir dir;
  const Bytes input = make_bitstream(5);
  const std::string in = dir.write("in.bit", input);
  const std::string pat = dir.write("pat.192", pattern_bytes({GOOD, ERASED, 0x6B22, GOOD, GOOD}));
  const std::string out = dir.write("out.bit", "old bytes");
  ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
  ASSERT_EQ(::link(out.c_str(), dir.path("other.bit").c_str()), 0);
  ASSERT_EQ(::symlink("out.bit", dir.path("link.bit").c_str()), 0);

  const ProcessResult r = run_process(QUARNEL, {in, pat, dir.path("link.bit")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Warning: Output bit stream file " + dir.path("link.bit") +
                       " has 1 other hard link; it keeps the old contents\n" + INVALID);
  EXPECT_EQ(dir.read("out.bit"),
            expected_output(input.substr(0, 1000), pattern_bytes({GOOD, ERASED})));
  EXPECT_EQ(dir.read("other.bit"), "old bytes");
  struct stat link {};
  ASSERT_EQ(::lstat(dir.path("link.bit").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  struct stat replaced {};
  ASSERT_EQ(::stat(out.c_str(), &replaced), 0);
  EXPECT_EQ(replaced.st_mode & 07777, 0640U);
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"in.bit", "link.bit", "other.bit", "out.bit", "pat.192"}));
}

// A file whose folder takes no new file beside it (its name is as long as
// a name can be, so the replacement's is too long), and another user's file
// that a group may write in a sticky folder such as /tmp (a replacement
// could not be renamed over it), are written in place.
TEST(QuarnelOutput, AnOutputThatCannotBeReplacedIsWrittenInPlace) {
  TempDir dir;
  const Bytes input = make_bitstream(3);
  const std::string in = dir.write("in.bit", input);
  const std::string pat = dir.write("pat.192", pattern_bytes({GOOD, GOOD, GOOD}));
  const std::string out = dir.write(std::string(NAME_MAX, 'o'), make_bitstream(9));
  const ProcessResult r = run_process(QUARNEL, {in, pat, out});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, summary_text(in, pat, out, 0, 3, 0, "0.000000"));
  EXPECT_EQ(dir.read(std::string(NAME_MAX, 'o')), input);

  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as another user";
  }
  ASSERT_EQ(::chmod(dir.path("").c_str(), 01777), 0);
  ASSERT_EQ(::chmod(in.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(pat.c_str(), 0644), 0);
  const std::string shared = dir.write("shared.bit", "old");
  ASSERT_EQ(::chown(shared.c_str(), 0, 100), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0664), 0);
  const ProcessResult other =
      run_process("/usr/bin/setpriv",
                  {"--reuid=65534", "--regid=65534", "--groups=100", QUARNEL, in, pat, shared});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(dir.read("shared.bit"), input);
  struct stat info {};
  ASSERT_EQ(::stat(shared.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0U);
}

// A file its user may not write is refused with the reason its opening
// gives, as when it was written in place, though its folder would take a
// replacement.
TEST(QuarnelOutput, AFileTheUserMayNotWriteIsRefusedAsBefore) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as another user";
  }
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path("").c_str(), 0777), 0);
  const std::string in = dir.write("in.bit", make_bitstream(2));
  const std::string pat = dir.write("pat.192", pattern_bytes({GOOD, GOOD}));
  const std::string out = dir.write("out.bit", "read only");
  for (const std::string& path : {in, pat, out}) {
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  }
  ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
  const ProcessResult r =
      run_process("/usr/bin/setpriv",
                  {"--reuid=65534", "--regid=65534", "--clear-groups", QUARNEL, in, pat, out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, out + ": Permission denied\n");
  EXPECT_EQ(dir.read("out.bit"), "read only");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.bit", "out.bit", "pat.192"}));
}

// A run stopped halfway: the pattern comes through a FIFO that holds 5,000
// words and is kept open, so quarnel writes the first frames and waits for
// the next word; the signal comes once the replacement holds frames.
TEST(QuarnelOutput, ARunStoppedHalfwayLeavesTheOldFileWholeAndNothingElse) {
  TempDir dir;
  const std::string in = dir.write("in.bit", make_bitstream(6000));
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Bytes pattern = pattern_where(5000, [](std::size_t i) { return i % 5 == 0; });
  const auto stopped_run = [&](const char* signal_name) {
    const int held = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(held, 0);
    EXPECT_EQ(::write(held, pattern.data(), pattern.size()), static_cast<ssize_t>(pattern.size()));
    ProcessResult r = run_and_signal_when(QUARNEL, {in, fifo, dir.path("out.bit")}, dir.path(""),
                                          ".out.bit.*", 1000, signal_name);
    ::close(held);
    return r;
  };
  for (const auto& [signal_name, number] : {std::pair{"TERM", SIGTERM}, std::pair{"HUP", SIGHUP}}) {
    SCOPED_TRACE(signal_name);
    dir.write("out.bit", "old");
    const ProcessResult r = stopped_run(signal_name);
    EXPECT_EQ(r.status, 128 + number) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("out.bit"), "old");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fifo", "in.bit", "out.bit"}));
  }
  // SIGKILL cannot be caught: its half-written replacement is left, hidden
  // beside the old file, which stays whole.
  EXPECT_EQ(stopped_run("KILL").status, 128 + SIGKILL);
  EXPECT_EQ(dir.read("out.bit"), "old");
  const std::vector<std::string> left = dir.entries();
  ASSERT_EQ(left.size(), 4U);
  EXPECT_TRUE(left[0].starts_with(".out.bit.")) << left[0];
  EXPECT_GE(dir.read(left[0]).size(), 1000U);
}

// Beyond the file-size limit a write fails (EFBIG) and is reported like a
// full disk; the old file stays as it was, and nothing is left beside it.
TEST(QuarnelOutput, AWriteBeyondTheFileSizeLimitFailsAndKeepsTheOldFile) {
  TempDir dir;
  const std::string in = dir.write("in.bit", make_bitstream(1000));
  const std::string pat =
      dir.write("pat.192", pattern_where(1000, [](std::size_t) { return false; }));
  const std::string out = dir.write("out.bit", "old");
  const ProcessResult r =
      run_process("/usr/bin/prlimit", {"--core=0", "--fsize=102400", QUARNEL, in, pat, out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, out + ": File too large\n");
  EXPECT_EQ(dir.read("out.bit"), "old");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.bit", "out.bit", "pat.192"}));
}

// An output that cannot be put in place when the run ends fails the run,
// with no summary and nothing left beside it. The input comes through a
// FIFO that the test closes only once it has made the output's name a
// folder with a file in it, which no rename can replace.
TEST(QuarnelOutput, AnOutputThatCannotBePutInPlaceFailsTheRun) {
  TempDir dir;
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string pat = dir.write("pat.192", pattern_bytes({GOOD, ERASED}));
  const std::string out = dir.path("out.bit");
  const int held = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const Bytes input = make_bitstream(2);
  ASSERT_EQ(::write(held, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ProcessOptions options;
  options.deadline_seconds = 20;
  std::future<ProcessResult> run = std::async(std::launch::async, [&] {
    return run_process(QUARNEL, {fifo, pat, out}, options);
  });
  const auto temporary = [&dir] {
    return std::ranges::any_of(
        dir.entries(), [](const std::string& name) { return name.starts_with(".out.bit."); });
  };
  while (!temporary() && run.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
  }
  std::filesystem::create_directory(out);
  dir.write("out.bit/inside", "");
  ::close(held);
  const ProcessResult r = run.get();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, out + ": Is a directory\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fifo", "out.bit", "pat.192"}));
}

}  // namespace
}  // namespace quarnel::test

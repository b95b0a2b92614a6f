// What quarnel-pattern leaves behind: an output replaced whole or not at
// all, never its own input, and a run that ends at the first failed write.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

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
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"keep.192", "real.192", "typo.txt"}));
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
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link", "out.txt", "x.txt"}));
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

// The kernel clears set-user-ID and set-group-ID bits when a process that
// is not root writes a file: a user's 06755 file must still come back
// 06755, so the mode is given after the last write. Run as nobody, which
// only root can arrange.
TEST(QuarnelPatternOutput, AUsersSetUserIdFileKeepsItsBitsWhenReplaced) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  TempDir dir;
  const std::string folder = dir.path("nobody");
  std::filesystem::create_directory(folder);
  const std::string out = dir.write("nobody/out.txt", "old");
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(out.c_str(), 06755), 0);
  ASSERT_EQ(::chmod(dir.path("").c_str(), 0755), 0);
  const ProcessResult r =
      run_process("/usr/bin/setpriv",
                  {"--reuid=65534", "--regid=65534", "--clear-groups", QUARNEL_PATTERN_BINARY,
                   "generate", "--frames", "2", "--rate", "0", "--format", "text", "-q", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("nobody/out.txt"), "..\n");
  EXPECT_EQ(mode_of(out), 06755U);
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

// A closed standard input is no empty pattern.
TEST(QuarnelPatternOutput, ClosedStandardInputIsNeverReadAsEmpty) {
  ProcessOptions closed;
  closed.stdin_closed = true;
  const ProcessResult r = pattern_tool({"check", "-"}, closed);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quarnel-pattern: standard input: Bad file descriptor\n");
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
  for (const char* name : {"third", "fourth"}) {
    ASSERT_EQ(::link(out.c_str(), dir.path(name).c_str()), 0);
  }
  EXPECT_EQ(
      pattern_tool({"generate", "--frames", "1", "--rate", "0", "--format", "text", "-q", out}).err,
      "quarnel-pattern: warning: " + out + " has 2 other hard links; they keep the old contents\n");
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

// A run stopped with its temporary file open: convert waits on a FIFO that
// no one writes to (the test holds it open), and `timeout` sends the
// signal. prlimit keeps the crash signals from writing core files.
ProcessResult stopped_run(const std::vector<std::string>& signalling, const std::string& out,
                          const std::string& fifo) {
  std::string command = "exec /usr/bin/prlimit --core=0";
  for (const std::string& word : signalling) {
    command += " " + word;
  }
  command += std::string(" ") + QUARNEL_PATTERN_BINARY + " convert --from g192 --to g192 - '" +
             out + "' < '" + fifo + "'";
  ProcessOptions options;
  options.deadline_seconds = 20;
  return run_process("/bin/sh", {"-c", command}, options);
}

// A run of convert into `out`, reading standard input from `fifo` (which
// the test holds open, so the run waits on it), signalled once it is
// ready: once its temporary file beside `out` exists, its handlers are in
// place, whatever a sanitizer's start-up or the machine's load delays.
// The run is a process group of its own, killed whole at its deadline, so
// that nothing is left running whatever happens. Core files are off.
struct SignalledRun {
  int status = -1;      // 128 + the signal that ended it, or its exit status
  bool ready = false;   // its temporary file appeared in time
  bool killed = false;  // it was still running at its deadline
};

SignalledRun signal_when_ready(int signal_number, const TempDir& dir, const std::string& fifo) {
  using Clock = std::chrono::steady_clock;
  const std::string out = dir.path("out.192");
  const std::string program = QUARNEL_PATTERN_BINARY;
  std::vector<std::string> words = {program, "convert", "--from", "g192", "--to", "g192", "-", out};
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  SignalledRun run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec in a threaded program.
    ::setpgid(0, 0);
    const struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    const int input = ::open(fifo.c_str(), O_RDONLY);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0) {
      ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) {
    return run;
  }
  ::setpgid(pid, pid);  // the child does too; whichever comes first
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  int wait_status = 0;
  bool ended = false;
  while (!run.ready && !ended && Clock::now() < deadline) {
    run.ready = dir.entries().size() > 1;
    if (!run.ready) {
      ended = ::waitpid(pid, &wait_status, WNOHANG) == pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (run.ready) {
    ::kill(pid, signal_number);
  }
  while (!ended && Clock::now() < deadline) {
    ended = ::waitpid(pid, &wait_status, WNOHANG) == pid;
    if (!ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!ended) {
    run.killed = true;
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &wait_status, 0);
  }
  run.status = WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
  return run;
}

// Whatever signal stops a run, the old file stays and no temporary is
// left: every signal whose default ends the process and that can be caught
// (SIGXFSZ is ignored: a write beyond the file-size limit fails instead).
TEST(QuarnelPatternOutput, EveryTerminatingSignalRemovesTheTemporaryFile) {
  TempDir fifo_dir;
  const std::string fifo = fifo_dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int held = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const std::vector<int> signals = {SIGHUP, SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,  SIGBUS,
                                    SIGFPE, SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM,  SIGXCPU,
                                    SIGSYS, SIGPROF, SIGVTALRM, SIGPOLL, SIGPWR,  SIGSTKFLT};
  std::vector<std::future<std::pair<SignalledRun, std::vector<std::string>>>> runs;
  runs.reserve(signals.size());
  for (const int signal_number : signals) {
    runs.push_back(std::async(std::launch::async, [&fifo, signal_number] {
      TempDir dir;
      dir.write("out.192", "old");
      SignalledRun r = signal_when_ready(signal_number, dir, fifo);
      std::vector<std::string> left = dir.entries();
      if (dir.read("out.192") != "old") {
        left.emplace_back("(out.192 changed)");
      }
      return std::make_pair(r, std::move(left));
    }));
  }
  for (std::size_t i = 0; i < signals.size(); ++i) {
    SCOPED_TRACE(::strsignal(signals[i]));
    const auto [r, left] = runs[i].get();
    EXPECT_TRUE(r.ready) << "no temporary file appeared";
    EXPECT_FALSE(r.killed);
    // Ended by the signal itself, raised again once the file is gone.
    EXPECT_EQ(r.status, 128 + signals[i]);
    EXPECT_EQ(left, std::vector<std::string>{"out.192"});
  }
  ::close(held);
}

// A signal the caller ignores stays ignored: under nohup, SIGHUP does not
// stop the run (SIGKILL does, in the end, leaving its temporary).
TEST(QuarnelPatternOutput, ASignalIgnoredByTheCallerStaysIgnored) {
  TempDir dir;
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int held = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const ProcessResult r =
      stopped_run({"timeout", "--preserve-status", "-k", "0.3", "-s", "HUP", "1", "nohup"},
                  dir.path("out.192"), fifo);
  EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
  // What SIGKILL leaves shows that the run was holding a temporary file.
  EXPECT_EQ(dir.entries().size(), 2U);
  ::close(held);
}

// A write that fails leaves the old file as it was: beyond the file-size
// limit (ulimit -f 100), a write fails with EFBIG, as a full disk fails with
// ENOSPC, rather than ending the program by signal.
TEST(QuarnelPatternOutput, AWriteBeyondTheFileSizeLimitFailsAndLeavesTheOldFile) {
  TempDir dir;
  const std::string big =
      dir.write("big.192", pattern_where(200000, [](std::size_t i) { return i % 30 == 0; }));
  const std::string out = dir.write("out.192", "old");
  const std::vector<std::vector<std::string>> runs = {
      {"generate", "--frames", "18446744073709551615", "--rate", "3", "-q", out},
      {"convert", "--from", "g192", "--to", "g192", big, out},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> limited = {"--core=0", "--fsize=102400", QUARNEL_PATTERN_BINARY};
    limited.insert(limited.end(), args.begin(), args.end());
    const ProcessResult r = run_process("/usr/bin/prlimit", limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quarnel-pattern: " + out + ": File too large\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"big.192", "out.192"}));
    EXPECT_EQ(dir.read("out.192"), "old");
  }
}

// The temporary's name is longer than the file's: a file whose name is as
// long as a name can be cannot be replaced, and the message says where.
TEST(QuarnelPatternOutput, AReplacementThatCannotBeMadeNamesItsFolder) {
  TempDir dir;
  const std::string out = dir.write(std::string(NAME_MAX, 'p'), "old");
  ASSERT_EQ(::link(out.c_str(), dir.path("other").c_str()), 0);
  std::string folder = dir.path("");
  while (folder.ends_with('/')) {
    folder.pop_back();
  }
  const ProcessResult r = pattern_tool({"generate", "--frames", "2", "--rate", "0", "-q", out});
  EXPECT_EQ(r.status, 1);
  // Nothing about its other link: the file is not replaced.
  EXPECT_EQ(r.err, "quarnel-pattern: " + out + ": cannot create its replacement in " + folder +
                       ": File name too long\n");
  EXPECT_EQ(dir.read("other"), "old");
}

// With standard error closed, the first file opened would take its number
// and the warnings would land in the output.
TEST(QuarnelPatternOutput, ClosedStandardErrorIsNeverTakenForAFile) {
  TempDir dir;
  dir.write(".out.txt.Ab12Cd", "half");
  const std::string out = dir.path("out.txt");
  const ProcessResult r = run_process(
      "/bin/sh", {"-c", std::string("exec 2>&-; exec ") + QUARNEL_PATTERN_BINARY +
                            " generate --frames 2 --rate 0 --format text -q '" + out + "'"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("out.txt"), "..\n");
}

}  // namespace
}  // namespace quarnel::test

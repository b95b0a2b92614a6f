// A replaced file appears whole or not at all, where the user's path (or
// the file its link names) is, with a new file's mode, and nothing is left
// beside it.

#include "io/replacement_file.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/transfer.h"
#include "support/test_files.h"

namespace quarnel::io {
namespace {

// Counts the direct entries of `folder`. The iterator leaves out "." and ".." but not other names
// that begin with a dot, so a hidden temporary left behind raises the count.
std::size_t entries(const std::string& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
    ++count;
  }
  return count;
}

TEST(ReplacementFile, TheOldFileStaysUntilCommitThenTheNewOneIsWhole) {
  test::TempDir dir;
  const std::string path = dir.write("out", "old bytes");
  ::chmod(path.c_str(), 0600);
  ReplacementFile::Opened opened = ReplacementFile::open(path.c_str(), {});
  ASSERT_TRUE(opened.file.is_open());
  EXPECT_TRUE(opened.file.is_replacement());
  // The bytes go to the descriptor of the replacement, not to `out`: a read by path must still
  // find the old text until commit().
  ASSERT_EQ(write_all(opened.file.fd(), "new", 3), 0);
  EXPECT_EQ(dir.read("out"), "old bytes");
  EXPECT_EQ(opened.file.commit(), 0);
  EXPECT_EQ(dir.read("out"), "new");
  // `out` alone. A temporary left beside it would make this 2.
  EXPECT_EQ(entries(dir.path("")), 1U);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);  // the mode of the file it replaced
}

TEST(ReplacementFile, OtherHardLinksAndLeftoversAreTold) {
  test::TempDir dir;
  const std::string path = dir.write("out", "old");
  // The old file now has two names, so besides `out` there is one other link to report.
  ASSERT_EQ(::link(path.c_str(), dir.path("twin").c_str()), 0);
  // Six letters and digits follow the target's name and a dot, the form a leftover must have to be
  // listed.
  dir.write(".out.Zz9Yy8", "left by a run killed with SIGKILL");
  // mkstemp's six letters and digits, and nothing else.
  dir.write(".out.short", "not a temporary name");
  dir.write(".out.Zz9Yy8x", "one character too many");
  // Six characters as well, but "-" and "_" are neither letters nor digits, so length alone must
  // not be enough to match.
  dir.write(".out.v1-b_2", "a user's own copy");
  ReplacementFile::Opened opened = ReplacementFile::open(path.c_str(), {});
  EXPECT_EQ(opened.other_links, 1U);
  EXPECT_EQ(opened.leftovers, std::vector<std::string>{dir.path(".out.Zz9Yy8")});
  ASSERT_EQ(opened.file.commit(), 0);
  // commit() gives the name `out` to a new file. `twin` still names the old one, so its bytes do
  // not change, which is why other links are worth telling the caller about.
  EXPECT_EQ(dir.read("twin"), "old");
}

// Every mode bit is kept, set-user-ID too, which a change of owner made
// after the mode would clear; the owner and group where allowed (as root:
// anyone's).
TEST(ReplacementFile, TheOwnerGroupAndModeOfTheReplacedFileAreKept) {
  // Only a privileged process may give a file to another owner, so without root the test covers
  // the caller's own user and group.
  const bool root = ::geteuid() == 0;
  // The first three differ in plain permission bits; 04755 adds set-user-ID and 02750
  // set-group-ID.
  for (const mode_t mode : {0640U, 0604U, 0755U, 04755U, 02750U}) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    test::TempDir dir;
    const std::string path = dir.write("out", "old");
    if (root) {
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    // The mode is set after the owner, because chown may clear the set-ID bits that the last two
    // cases need.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    struct stat before {};
    // The owner is read back instead of assumed, so the same comparison holds with and without
    // root.
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ReplacementFile::Opened opened = ReplacementFile::open(path.c_str(), {});
    ASSERT_TRUE(opened.file.is_open());
    ASSERT_EQ(opened.file.commit(), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // The mask 07777 takes in the set-ID bits, which 0777 would hide: 04755 would then compare as
    // 0755.
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }
}

// Runs `body` in a child process as user and group 65534 (nobody) with the
// supplementary group 100 (users), as `setpriv --reuid=65534 --regid=65534
// --groups=100` would; returns its exit status.
template <typename Body>
int as_nobody_in_users(Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    const gid_t users = 100;
    if (::setgroups(1, &users) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(100);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A user who is not root cannot give the file replaced's owner, but keeps
// its group when the user is in it, and the mode with it. In a sticky
// folder another user's file cannot be replaced, which is told before
// anything is written.
TEST(ReplacementFile, AUserWhoIsNotRootKeepsTheGroupAndIsToldWhatCannotBeReplaced) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as another user";
  }
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path("").c_str(), 0711), 0);  // for nobody to reach its folders
  const std::string folder = dir.path("nobody");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  const std::string shared = dir.path("sticky");
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  for (const std::string& path : {folder + "/out", folder + "/theirs", shared + "/out"}) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write_all(fd, "old", 3), 0);
    ::close(fd);
    ASSERT_EQ(::chown(path.c_str(), 0, path.ends_with("theirs") ? 0 : 100), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
  }
  const auto replace = [](const std::string& path) {
    return as_nobody_in_users([&path] {
      ReplacementFile::Opened opened = ReplacementFile::open(path.c_str(), {});
      if (!opened.file.is_open()) {
        return opened.error == EPERM && !opened.folder.empty() ? 2 : 3;
      }
      return write_all(opened.file.fd(), "new", 3) == 0 && opened.file.commit() == 0 ? 0 : 1;
    });
  };
  struct Case {
    std::string path;
    int status;
    gid_t group;  // of the file afterwards
  };
  for (const Case& c : {Case{folder + "/out", 0, 100}, Case{folder + "/theirs", 0, 65534},
                        Case{shared + "/out", 2, 100}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(replace(c.path), c.status);
    struct stat after {};
    ASSERT_EQ(::stat(c.path.c_str(), &after), 0);
    EXPECT_EQ(after.st_gid, c.group);
    EXPECT_EQ(after.st_mode & 07777, 0664U);
    EXPECT_EQ(after.st_uid, c.status == 0 ? 65534U : 0U);
  }
  EXPECT_EQ(entries(folder), 2U);
  EXPECT_EQ(entries(shared), 1U);
}

TEST(ReplacementFile, AFailedCommitLeavesNoTemporary) {
  test::TempDir dir;
  const std::string path = dir.write("out", "old");
  ReplacementFile::Opened opened = ReplacementFile::open(path.c_str(), {});
  ASSERT_EQ(write_all(opened.file.fd(), "new", 3), 0);
  // The target turns into a folder with a file in it: rename cannot replace it.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  dir.write("out/inside", "");
  EXPECT_NE(opened.file.commit(), 0);
  // The one entry is the folder `out`; `inside` lies a level deeper and is not counted.
  EXPECT_EQ(entries(dir.path("")), 1U);
  // After the failed commit the object no longer stands for a pending replacement, as its
  // temporary is gone.
  EXPECT_FALSE(opened.file.is_replacement());
}

TEST(ReplacementFile, DiscardingLeavesTheTargetAsItWasAndNoTemporary) {
  test::TempDir dir;
  const std::string path = dir.write("out", "kept");
  {
    // The inner block matters: its end destroys `opened` with neither commit() nor discard()
    // called, so the destructor has to do the cleaning up.
    ReplacementFile::Opened opened = ReplacementFile::open(path.c_str(), {});
    ASSERT_EQ(write_all(opened.file.fd(), "lost", 4), 0);
    // `out` and the temporary, which shows that the temporary is made in the target's own folder.
    EXPECT_EQ(entries(dir.path("")), 2U);
  }  // never committed
  EXPECT_EQ(dir.read("out"), "kept");
  EXPECT_EQ(entries(dir.path("")), 1U);
  // Here the target does not exist beforehand, so discarding must leave no file under that name,
  // not even an empty one.
  ReplacementFile::Opened fresh = ReplacementFile::open(dir.path("new").c_str(), {});
  fresh.file.discard();
  EXPECT_FALSE(dir.exists("new"));
}

TEST(ReplacementFile, ASymbolicLinkIsFollowedAndStaysALink) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.path("real"));
  dir.write("real/p.192", "old");
  // The link's text is relative, so it is resolved from the folder that holds the link, not from
  // the working directory of the test.
  ASSERT_EQ(::symlink("real/p.192", dir.path("link").c_str()), 0);
  ReplacementFile::Opened opened = ReplacementFile::open(dir.path("link").c_str(), {});
  ASSERT_EQ(write_all(opened.file.fd(), "new", 3), 0);
  ASSERT_EQ(opened.file.commit(), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link")));
  EXPECT_EQ(dir.read("real/p.192"), "new");
  // Counted in `real`, where the file itself lies, because a rename over the target must leave
  // nothing beside it there.
  EXPECT_EQ(entries(dir.path("real")), 1U);
}

// As far as the kernel follows a chain of links, and no further.
TEST(ReplacementFile, AChainOfLinksIsFollowedAsFarAsTheKernelFollowsIt) {
  test::TempDir dir;
  std::string previous = dir.write("p.192", "old");
  // link1 names the file and each later link names the one before, so opening link40 follows 40
  // links and link41 follows 41.
  for (int i = 1; i <= 41; ++i) {
    const std::string link = dir.path("link" + std::to_string(i));
    ASSERT_EQ(::symlink(previous.c_str(), link.c_str()), 0);
    previous = link;
  }
  // The two access() calls first establish that the kernel's own limit lies between 40 and 41; the
  // expectations below rest on that.
  ASSERT_EQ(::access(dir.path("link40").c_str(), R_OK), 0);
  ASSERT_NE(::access(dir.path("link41").c_str(), R_OK), 0);
  ReplacementFile::Opened opened = ReplacementFile::open(dir.path("link40").c_str(), {});
  ASSERT_TRUE(opened.file.is_open());
  ASSERT_EQ(opened.file.commit(), 0);
  // Nothing was written before commit(), so the replacement is an empty file.
  EXPECT_EQ(dir.read("p.192"), "");
  EXPECT_EQ(ReplacementFile::open(dir.path("link41").c_str(), {}).error, ELOOP);
}

TEST(ReplacementFile, TheInputIsRefusedBeforeAnythingIsCreated) {
  test::TempDir dir;
  const std::string path = dir.write("in", "input");
  const int input = ::open(path.c_str(), O_RDONLY);
  ASSERT_EQ(::symlink(path.c_str(), dir.path("alias").c_str()), 0);
  // The only input is at index 0, the value `clash` must have below.
  const int inputs[] = {input};
  // Once by its own path and once through a symbolic link: comparing the path texts would miss the
  // second.
  for (const std::string& output : {path, dir.path("alias")}) {
    ReplacementFile::Opened opened = ReplacementFile::open(output.c_str(), inputs);
    EXPECT_EQ(opened.clash, 0) << output;
    EXPECT_FALSE(opened.file.is_open());
  }
  // `in` and `alias`, so neither refused open left a temporary.
  EXPECT_EQ(entries(dir.path("")), 2U);
  EXPECT_EQ(dir.read("in"), "input");
  ::close(input);
}

TEST(ReplacementFile, DevicesAreStreamedAndMissingFoldersNamed) {
  // A rename over a device's path would put a regular file in its place, so the device is opened
  // directly and commit() has nothing to rename.
  ReplacementFile::Opened device = ReplacementFile::open("/dev/null", {});
  ASSERT_TRUE(device.file.is_open());
  EXPECT_FALSE(device.file.is_replacement());
  EXPECT_EQ(device.file.commit(), 0);
  test::TempDir dir;
  // The folder `no` is missing, so there is nowhere to put a temporary either.
  EXPECT_EQ(ReplacementFile::open(dir.path("no/such").c_str(), {}).error, ENOENT);
}

// /dev/stdout and /dev/fd/N name a file the program has open, through a
// link in /proc: a pipe, whose "target" is no path, or a file a shell opened
// for it. Either is written as it is, never replaced by name.
TEST(ReplacementFile, LinksInProcStandForOpenFilesAndAreWrittenAsTheyAre) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  test::TempDir dir;
  const std::string path = dir.write("opened", "old");
  const int file = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(file, 0);
  for (const int fd : {ends[1], file}) {
    const std::string link = "/dev/fd/" + std::to_string(fd);
    SCOPED_TRACE(link);
    ReplacementFile::Opened opened = ReplacementFile::open(link.c_str(), {});
    ASSERT_TRUE(opened.file.is_open()) << opened.error;
    EXPECT_FALSE(opened.file.is_replacement());
    ASSERT_EQ(write_all(opened.file.fd(), "new", 3), 0);
    EXPECT_EQ(opened.file.commit(), 0);
  }
  char got[4] = {};
  EXPECT_EQ(::read(ends[0], got, 3), 3);
  EXPECT_STREQ(got, "new");
  EXPECT_EQ(dir.read("opened"), "new");
  EXPECT_EQ(entries(dir.path("")), 1U);
  for (const int fd : {ends[0], ends[1], file}) {
    ::close(fd);
  }
}

}  // namespace
}  // namespace quarnel::io

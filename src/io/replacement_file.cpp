#include "io/replacement_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "io/mapping_guard.h"
#include "io/output_file.h"
#include "io/same_file.h"

namespace quarnel::io {

namespace {

// Links followed before giving up, as the kernel does: a chain of 40 is
// followed, a 41st link is ELOOP.
constexpr int MAX_LINKS = 40;

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the symbolic link `path` lies in /proc, as /proc/self/fd/1 that
// /dev/stdout names does: such a link stands for a file the process has
// open (a pipe, or a file a shell opened for it), which is written as it
// is, not replaced, and whose "target" may be no path at all ("pipe:[42]").
bool is_process_link(const std::string& path) {
  struct statfs system {};
  return ::statfs(folder_of(path).c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// The file that `path` names once every symbolic link is followed; it need
// not exist. Empty, with errno set, on a loop of links; empty, with
// `open_file` set, when a link stands for an open file.
std::string follow_links(std::string path, bool& open_file) {
  open_file = false;
  for (int hops = 0; hops <= MAX_LINKS; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return path;
    }
    if (is_process_link(path)) {
      open_file = true;
      return "";
    }
    std::string link(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length < 0) {
      return path;
    }
    link.resize(static_cast<std::size_t>(length));
    if (!link.starts_with('/')) {
      link.insert(0, folder_of(path) + "/");
    }
    path = std::move(link);
  }
  errno = ELOOP;
  return "";
}

// A temporary file left by a signal would be hidden litter beside the
// user's file, as large as the output: the ones in progress are removed when
// the program is told to stop or crashes, then the signal takes its course.
// A program may write a few files at once (quarnel-sample: a bitstream, a
// pattern and a capture), each in a slot of its own.
constexpr std::size_t PENDING_SLOTS = 4;
char pending_paths[PENDING_SLOTS][4096];
volatile std::sig_atomic_t pending[PENDING_SLOTS] = {};

// Every signal whose default ends the process and that can be caught.
constexpr int TERMINATING_SIGNALS[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGALRM, SIGTERM, SIGXCPU,
    SIGXFSZ, SIGSYS,  SIGPROF, SIGVTALRM, SIGPOLL, SIGPWR,  SIGSTKFLT,
};

// Runs with every terminating signal held back, so a second one cannot end
// the run before the file is gone. The default action is put back here,
// not by SA_RESETHAND: that resets it before the signal is held, and a
// second signal in between (timeout(1) sends one to the process and one to
// its group) would end the run at once. The signal raised again is
// delivered once the handler returns. A fault in a guarded mapping of an
// input (io/mapping_guard.h) is not the end of the run: it is absorbed, and
// the reader reports it.
extern "C" void remove_pending_and_stop(int signal_number, siginfo_t* info, void* /*context*/) {
  if (signal_number == SIGBUS && info != nullptr && absorb_mapping_fault(info->si_addr)) {
    return;
  }
  remove_pending_temporaries();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

sigset_t terminating_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : TERMINATING_SIGNALS) {
    sigaddset(&set, signal_number);
  }
  return set;
}

void install_handlers() {
  struct sigaction action {};
  action.sa_sigaction = remove_pending_and_stop;
  action.sa_flags = SA_SIGINFO;
  action.sa_mask = terminating_set();
  for (const int signal_number : TERMINATING_SIGNALS) {
    struct sigaction before {};
    // A signal the caller ignores (nohup's SIGHUP) stays ignored.
    if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
      ::sigaction(signal_number, &action, nullptr);
    }
  }
}

// Creates the temporary file from `pattern` (mkostemp's XXXXXX) with the
// terminating signals held back until its name is pending, so that no
// signal can end the run between the two and leave the file behind.
int create_pending(std::string& pattern) {
  static bool handlers_installed = false;
  if (!handlers_installed) {
    handlers_installed = true;
    install_handlers();
  }
  const sigset_t held = terminating_set();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &held, &before);
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  for (std::size_t slot = 0; fd >= 0 && slot < PENDING_SLOTS; ++slot) {
    if (pending[slot] == 0 && pattern.size() < sizeof pending_paths[slot]) {
      std::memcpy(pending_paths[slot], pattern.c_str(), pattern.size() + 1);
      pending[slot] = 1;
      break;
    }
  }
  const int error = errno;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return fd;
}

void clear_pending(const std::string& path) {
  for (std::size_t slot = 0; slot < PENDING_SLOTS; ++slot) {
    if (pending[slot] != 0 && path == pending_paths[slot]) {
      pending[slot] = 0;
    }
  }
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The owner and group of the file it replaces, where allowed. One that
// cannot be given (someone else's file in a shared folder) is left as
// created. The mode follows at commit(), after the last write: a write by
// a process that is not root clears set-user-ID and set-group-ID bits.
void take_owner(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
}

// Whether the file `old` in `folder` may be renamed over. In a folder with
// the sticky bit (/tmp), only the owner of the file or of the folder, or
// root, may: another user's file could be written beside, but never put in
// place.
bool may_replace(const struct stat& old, const std::string& folder) {
  struct stat parent {};
  if (::stat(folder.c_str(), &parent) != 0 || (parent.st_mode & S_ISVTX) == 0) {
    return true;
  }
  const uid_t user = ::geteuid();
  return user == 0 || old.st_uid == user || parent.st_uid == user;
}

// The characters mkstemp puts in place of XXXXXX.
bool is_temporary_suffix(std::string_view suffix) {
  return suffix.size() == 6 && std::ranges::all_of(suffix, [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) != 0;
         });
}

// Temporary files of `name` in `folder` that no run is writing now, as
// far as can be told: left by a run that was killed with SIGKILL or lost
// its machine.
std::vector<std::string> leftovers_of(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return found;
  }
  const std::string prefix = "." + name + ".";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name.size() == prefix.size() + 6 && entry_name.starts_with(prefix) &&
        is_temporary_suffix(entry_name.substr(prefix.size()))) {
      found.push_back((folder == "/" ? "/" : folder + "/") + std::string(entry_name));
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

void remove_pending_temporaries() noexcept {
  for (std::size_t slot = 0; slot < PENDING_SLOTS; ++slot) {
    if (pending[slot] != 0) {
      ::unlink(pending_paths[slot]);
      pending[slot] = 0;
    }
  }
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : file_(std::move(other.file_)),
      temporary_(std::move(other.temporary_)),
      target_(std::move(other.target_)),
      mode_(other.mode_) {
  other.temporary_.clear();
}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    discard();
    file_ = std::move(other.file_);
    temporary_ = std::move(other.temporary_);
    target_ = std::move(other.target_);
    mode_ = other.mode_;
    other.temporary_.clear();
  }
  return *this;
}

ReplacementFile::~ReplacementFile() { discard(); }

ReplacementFile ReplacementFile::stream(FileDescriptor fd) noexcept {
  ReplacementFile file;
  file.file_ = std::move(fd);
  return file;
}

ReplacementFile::Opened ReplacementFile::open(const char* path, std::span<const int> input_fds,
                                              Leftovers leftovers) {
  Opened opened;
  bool open_file = false;
  const std::string target = follow_links(path, open_file);
  if (target.empty() && !open_file) {
    opened.error = errno;
    return opened;
  }
  struct stat info {};
  const bool exists = ::stat(path, &info) == 0;
  if (open_file || (exists && !S_ISREG(info.st_mode))) {
    // A device, a pipe or a folder: written in place (or refused by open).
    OpenedOutput direct = open_output(path, input_fds);
    opened.file.file_ = std::move(direct.file);
    opened.error = direct.error;
    opened.clash = direct.clash;
    return opened;
  }
  if (exists) {
    opened.clash = clash_index(info, input_fds);
    if (opened.clash >= 0) {
      return opened;
    }
    opened.other_links = info.st_nlink > 1 ? static_cast<std::uint64_t>(info.st_nlink - 1) : 0;
  }
  const std::size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::string folder = folder_of(target);
  if (exists && !may_replace(info, folder)) {
    opened.error = EPERM;
    opened.folder = folder;
    return opened;
  }
  if (leftovers == Leftovers::named) {
    opened.leftovers = leftovers_of(folder, name);
  }
  std::string temporary = folder + "/." + name + ".XXXXXX";
  FileDescriptor file(create_pending(temporary));
  if (!file.is_open()) {
    opened.error = errno;
    if (exists) {  // the file is there, but nothing new can be made beside it
      opened.folder = folder;
    }
    return opened;
  }
  if (exists) {
    take_owner(file.get(), info);
  }
  // A user's 0600 file stays private; a new one gets a new file's mode.
  opened.file.mode_ = exists ? info.st_mode & 07777 : new_file_mode();
  opened.file.file_ = std::move(file);
  opened.file.temporary_ = std::move(temporary);
  opened.file.target_ = target;
  return opened;
}

int ReplacementFile::commit() noexcept {
  if (temporary_.empty()) {
    return file_.close();
  }
  int error = ::fchmod(file_.get(), mode_) == 0 ? 0 : errno;
  if (const int closed = file_.close(); error == 0) {
    error = closed;
  }
  if (error == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(temporary_.c_str());
  }
  clear_pending(temporary_);
  temporary_.clear();
  return error;
}

void ReplacementFile::discard() noexcept {
  file_.close();
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    clear_pending(temporary_);
    temporary_.clear();
  }
}

bool same_target(const ReplacementFile& a, const ReplacementFile& b) {
  if (!a.is_replacement() || !b.is_replacement()) {
    return false;
  }
  // The folder and the name: the target need not exist yet.
  const auto identity = [](const std::string& target, struct stat& folder) {
    const std::size_t slash = target.rfind('/');
    ::stat(folder_of(target).c_str(), &folder);
    return slash == std::string::npos ? target : target.substr(slash + 1);
  };
  struct stat first {};
  struct stat second {};
  const std::string first_name = identity(a.target_, first);
  const std::string second_name = identity(b.target_, second);
  if (first.st_dev == second.st_dev && first.st_ino == second.st_ino && first_name == second_name) {
    return true;
  }
  return ::stat(a.target_.c_str(), &first) == 0 && ::stat(b.target_.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace quarnel::io

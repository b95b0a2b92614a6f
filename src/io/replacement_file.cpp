#include "io/replacement_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/output_file.h"

namespace quarnel::io {

namespace {

// Links followed before giving up, as the kernel does (ELOOP).
constexpr int MAX_LINKS = 40;

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that `path` names once every symbolic link is followed; it need
// not exist. Empty, with errno set, on a loop of links.
std::string follow_links(std::string path) {
  for (int hops = 0; hops < MAX_LINKS; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return path;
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

// A temporary file left by a Ctrl-C would be litter beside the user's
// file: the ones in progress are removed when the program is told to stop.
// A program writes a few files at once (quarnel-sample: a bitstream, a
// pattern and a capture), each in a slot of its own.
constexpr std::size_t PENDING_SLOTS = 4;
char pending_paths[PENDING_SLOTS][4096];
volatile std::sig_atomic_t pending[PENDING_SLOTS] = {};

extern "C" void remove_pending_and_stop(int signal_number) {
  for (std::size_t slot = 0; slot < PENDING_SLOTS; ++slot) {
    if (pending[slot] != 0) {
      ::unlink(pending_paths[slot]);
    }
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void set_pending(const std::string& path) {
  static bool handlers_installed = false;
  if (path.size() >= sizeof pending_paths[0]) {
    return;
  }
  for (std::size_t slot = 0; slot < PENDING_SLOTS; ++slot) {
    if (pending[slot] == 0) {
      std::memcpy(pending_paths[slot], path.c_str(), path.size() + 1);
      pending[slot] = 1;
      break;
    }
  }
  if (!handlers_installed) {
    handlers_installed = true;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      std::signal(signal_number, remove_pending_and_stop);
    }
  }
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

bool is_same_regular_file(const struct stat& target, int fd) {
  struct stat other {};
  return ::fstat(fd, &other) == 0 && S_ISREG(other.st_mode) && target.st_dev == other.st_dev &&
         target.st_ino == other.st_ino;
}

}  // namespace

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : file_(std::move(other.file_)),
      temporary_(std::move(other.temporary_)),
      target_(std::move(other.target_)) {
  other.temporary_.clear();
}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    discard();
    file_ = std::move(other.file_);
    temporary_ = std::move(other.temporary_);
    target_ = std::move(other.target_);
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

ReplacementFile::Opened ReplacementFile::open(const char* path, std::span<const int> input_fds) {
  Opened opened;
  const std::string target = follow_links(path);
  if (target.empty()) {
    opened.error = errno;
    return opened;
  }
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    // A device, a pipe or a folder: written in place (or refused by open).
    OpenedOutput direct = open_output(path, input_fds);
    opened.file.file_ = std::move(direct.file);
    opened.error = direct.error;
    opened.clash = direct.clash;
    return opened;
  }
  if (exists) {
    for (std::size_t i = 0; i < input_fds.size(); ++i) {
      if (is_same_regular_file(info, input_fds[i])) {
        opened.clash = static_cast<int>(i);
        return opened;
      }
    }
  }
  const std::size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temporary = folder_of(target) + "/." + name + ".XXXXXX";
  FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!file.is_open()) {
    opened.error = errno;
    return opened;
  }
  set_pending(temporary);
  if (::fchmod(file.get(), new_file_mode()) != 0) {
    opened.error = errno;
    ::unlink(temporary.c_str());
    clear_pending(temporary);
    return opened;
  }
  opened.file.file_ = std::move(file);
  opened.file.temporary_ = std::move(temporary);
  opened.file.target_ = target;
  return opened;
}

int ReplacementFile::commit() noexcept {
  int error = file_.close();
  if (temporary_.empty()) {
    return error;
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

#include "io/output_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/same_file.h"

namespace quarnel::io {

OpenedOutput open_output(const char* path, std::span<const int> input_fds) {
  OpenedOutput opened;
  opened.file = FileDescriptor(::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!opened.file.is_open()) {
    opened.error = errno;
    return opened;
  }
  struct stat target {};
  if (::fstat(opened.file.get(), &target) != 0 || !S_ISREG(target.st_mode)) {
    return opened;  // devices and pipes are neither compared nor emptied
  }
  opened.clash = clash_index(target, input_fds);
  if (opened.clash >= 0) {
    opened.file = FileDescriptor();
    return opened;
  }
  // Only a file that holds bytes is emptied: on ext4 and btrfs, truncating
  // even an empty file marks it for write-back when it is closed, which
  // makes close() wait a tenth of a second and more.
  if (target.st_size > 0 && ::ftruncate(opened.file.get(), 0) != 0) {
    opened.error = errno;
    opened.file = FileDescriptor();
  }
  return opened;
}

}  // namespace quarnel::io

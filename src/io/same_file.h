// Whether two names reach one regular file: the test that keeps a program
// from emptying or overwriting its own input, whatever path, hard link or
// symbolic link names it. Devices and pipes never clash: /dev/null may be
// both input and output.
#pragma once

#include <sys/stat.h>

namespace quarnel::io {

// `target` (from stat) is the regular file open as `fd`.
[[nodiscard]] inline bool is_same_regular_file(const struct stat& target, int fd) noexcept {
  struct stat other {};
  return S_ISREG(target.st_mode) && ::fstat(fd, &other) == 0 && S_ISREG(other.st_mode) &&
         target.st_dev == other.st_dev && target.st_ino == other.st_ino;
}

// The descriptors `a` and `b` are open on the same regular file.
[[nodiscard]] inline bool is_same_regular_file(int a, int b) noexcept {
  struct stat first {};
  return ::fstat(a, &first) == 0 && is_same_regular_file(first, b);
}

}  // namespace quarnel::io

// Whether two names reach one regular file: the test that keeps a program
// from emptying or overwriting its own input, whatever path, hard link or
// symbolic link names it. Devices and pipes never clash: /dev/null may be
// both input and output.
#pragma once

#include <span>

#include <sys/stat.h>

namespace quarnel::io {

// `a` and `b` (from stat) are one regular file.
[[nodiscard]] inline bool is_same_regular_file(const struct stat& a,
                                               const struct stat& b) noexcept {
  return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// `target` (from stat) is the regular file open as `fd`.
[[nodiscard]] inline bool is_same_regular_file(const struct stat& target, int fd) noexcept {
  struct stat other {};
  return S_ISREG(target.st_mode) && ::fstat(fd, &other) == 0 && is_same_regular_file(target, other);
}

// The descriptors `a` and `b` are open on the same regular file.
[[nodiscard]] inline bool is_same_regular_file(int a, int b) noexcept {
  struct stat first {};
  return ::fstat(a, &first) == 0 && is_same_regular_file(first, b);
}

// The index of the first of `fds` open on the regular file `target` (from
// stat), or -1.
[[nodiscard]] inline int clash_index(const struct stat& target, std::span<const int> fds) noexcept {
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (is_same_regular_file(target, fds[i])) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace quarnel::io

// Whether a descriptor is a regular file: what a loop asks before it reads
// ahead or writes behind, since a pipe may hold its next bytes back for as
// long as its writer likes.
#pragma once

#include <sys/stat.h>

namespace quarnel::io {

[[nodiscard]] inline bool is_regular_file(int fd) noexcept {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace quarnel::io

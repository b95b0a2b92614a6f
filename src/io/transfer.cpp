#include "io/transfer.h"

#include <cerrno>
#include <climits>

#include <unistd.h>

namespace quarnel::io {

ReadResult read_some(int fd, void* buffer, std::size_t size) noexcept {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) {
      return {static_cast<std::size_t>(n), 0};
    }
    if (errno != EINTR) {
      return {0, errno};
    }
  }
}

ReadResult read_fully(int fd, void* buffer, std::size_t size) noexcept {
  auto* bytes = static_cast<unsigned char*>(buffer);
  ReadResult total;
  while (total.bytes < size) {
    const ReadResult part = read_some(fd, bytes + total.bytes, size - total.bytes);
    total.bytes += part.bytes;
    if (part.error != 0) {
      total.error = part.error;
      break;
    }
    // No bytes and no error is the end of the file, so the caller sees a short count with error 0.
    if (part.bytes == 0) {
      break;
    }
  }
  return total;
}

int write_all(int fd, const void* data, std::size_t size) noexcept {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      // Nothing was written, so the same bytes are offered again.
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (n == 0) {
      // A regular file or pipe never accepts nothing without an error; treat
      // it as one rather than spin.
      return EIO;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int write_all_gathered(int fd, iovec* pieces, std::size_t count) noexcept {
  for (;;) {
    // Empty pieces are passed over: a write of nothing says nothing.
    while (count > 0 && pieces->iov_len == 0) {
      ++pieces;
      --count;
    }
    if (count == 0) {
      return 0;
    }
    const int batch = count < IOV_MAX ? static_cast<int>(count) : IOV_MAX;
    ssize_t n = ::writev(fd, pieces, batch);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (n == 0) {
      return EIO;  // as in write_all
    }
    // Past the pieces written whole, into the one written in part.
    while (count > 0 && static_cast<std::size_t>(n) >= pieces->iov_len) {
      n -= static_cast<ssize_t>(pieces->iov_len);
      ++pieces;
      --count;
    }
    if (n > 0) {
      pieces->iov_base = static_cast<unsigned char*>(pieces->iov_base) + n;
      pieces->iov_len -= static_cast<std::size_t>(n);
    }
  }
}

}  // namespace quarnel::io

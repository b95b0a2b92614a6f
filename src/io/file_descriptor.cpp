#include "io/file_descriptor.h"

#include <cerrno>

#include <unistd.h>

namespace quarnel::io {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() { close(); }

int FileDescriptor::release() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int FileDescriptor::close() noexcept {
  if (fd_ < 0) {
    return 0;
  }
  // The descriptor is gone after close() whatever it returns (Linux), so it
  // is never retried; EINTR is not a failure of the data.
  const int result = ::close(release());
  return (result == 0 || errno == EINTR) ? 0 : errno;
}

}  // namespace quarnel::io

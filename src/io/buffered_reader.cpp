#include "io/buffered_reader.h"

#include <cstring>

#include <unistd.h>

#include "io/transfer.h"

namespace quarnel::io {

bool BufferedReader::fill(std::size_t wanted) noexcept {
  if (available() >= wanted) {
    return true;
  }
  // Keep the few bytes left over from the last block in front of the next.
  const std::size_t left = available();
  std::memmove(buffer_, buffer_ + pos_, left);
  pos_ = 0;
  end_ = left;
  while (end_ < wanted) {
    const ReadResult got = read_some(fd_, buffer_ + end_, CAPACITY - end_);
    end_ += got.bytes;
    if (got.error != 0) {
      error_ = got.error;
      return false;
    }
    if (got.bytes == 0) {
      return false;
    }
  }
  return true;
}

bool BufferedReader::rewind() noexcept {
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    return false;
  }
  pos_ = 0;
  end_ = 0;
  return true;
}

}  // namespace quarnel::io

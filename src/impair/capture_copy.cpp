#include "impair/capture_copy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace quarnel::impair {

namespace {

constexpr std::size_t BLOCK = 1 << 16;
// pcapng blocks that hold a packet: enhanced, simple, and the obsolete
// packet block.
constexpr std::uint32_t ENHANCED_PACKET = 6;
constexpr std::uint32_t SIMPLE_PACKET = 3;
constexpr std::uint32_t OBSOLETE_PACKET = 2;

std::uint32_t read_u32(const unsigned char* bytes, bool swapped) noexcept {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return swapped ? __builtin_bswap32(value) : value;
}

}  // namespace

bool CaptureCopy::copy_to(long end) {
  std::vector<unsigned char> buffer(BLOCK);
  while (copied_to_ < end) {
    const auto wanted = static_cast<std::size_t>(std::min<long>(end - copied_to_, BLOCK));
    const ssize_t got = ::pread(in_, buffer.data(), wanted, copied_to_);
    if (got <= 0) {
      message_ = std::string("cannot read it again: ") +
                 (got < 0 ? std::strerror(errno) : "it is shorter than it was");
      return false;
    }
    for (ssize_t written = 0; written < got;) {
      const ssize_t now =
          ::write(out_, buffer.data() + written, static_cast<std::size_t>(got - written));
      if (now < 0) {
        if (errno == EINTR) {
          continue;
        }
        error_ = errno;
        return false;
      }
      written += now;
    }
    copied_to_ += got;
  }
  return true;
}

bool CaptureCopy::record(long end, bool drop, bool swapped) {
  long start = record_start_;
  if (pcapng_) {
    // The block's length, at its end and its start, and its type.
    unsigned char tail[4];
    if (end < 12 || ::pread(in_, tail, sizeof tail, end - 4) != 4) {
      message_ = "cannot find the packet block that ends at byte " + std::to_string(end);
      return false;
    }
    const std::uint32_t length = read_u32(tail, swapped);
    unsigned char head[8];
    start = end - static_cast<long>(length);
    const bool found = length >= 12 && start >= 0 && ::pread(in_, head, sizeof head, start) == 8 &&
                       read_u32(head + 4, swapped) == length;
    const std::uint32_t type = found ? read_u32(head, swapped) : 0;
    if (!found || (type != ENHANCED_PACKET && type != SIMPLE_PACKET && type != OBSOLETE_PACKET)) {
      message_ = "cannot find the packet block that ends at byte " + std::to_string(end);
      return false;
    }
  }
  record_start_ = end;
  if (!drop) {
    return true;
  }
  if (!copy_to(start)) {
    return false;
  }
  copied_to_ = end;
  return true;
}

bool CaptureCopy::finish() {
  const off_t size = ::lseek(in_, 0, SEEK_END);
  if (size < 0) {
    message_ = std::string("cannot find its end: ") + std::strerror(errno);
    return false;
  }
  return copy_to(static_cast<long>(size));
}

}  // namespace quarnel::impair

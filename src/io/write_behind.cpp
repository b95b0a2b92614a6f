#include "io/write_behind.h"

#include "io/transfer.h"

namespace quarnel::io {

int WriteBehind::finish() noexcept {
  if (transfer_.in_flight()) {
    const int error = transfer_.wait().error;
    if (error_ == 0) {
      error_ = error;
    }
  }
  return error_;
}

int WriteBehind::write_later(const void* data, std::size_t size) noexcept {
  if (const int error = finish(); error != 0) {
    return error;
  }
  transfer_.start_write(fd_, data, size);
  return 0;
}

int WriteBehind::write_now(const void* data, std::size_t size) noexcept {
  if (const int error = finish(); error != 0) {
    return error;
  }
  error_ = write_all(fd_, data, size);
  return error_;
}

int WriteBehind::write_later(iovec* pieces, std::size_t count) noexcept {
  if (const int error = finish(); error != 0) {
    return error;
  }
  transfer_.start_write_gathered(fd_, pieces, count);
  return 0;
}

int WriteBehind::write_now(iovec* pieces, std::size_t count) noexcept {
  if (const int error = finish(); error != 0) {
    return error;
  }
  error_ = write_all_gathered(fd_, pieces, count);
  return error_;
}

}  // namespace quarnel::io

// Writes one buffer in the background while the caller fills the next.
//
// A loop that reads, works on and writes its data in blocks spends its time
// in the three one after another; with the write of each block going on
// behind the work on the next, the work costs only the time it takes beyond
// the write. The file sees the same writes, in the same order, as write_all
// calls made in the caller's place would make, and a failed write stops all
// later ones: its error is the answer to the next call.
#pragma once

#include <cstddef>

#include "io/background_transfer.h"

namespace quarnel::io {

class WriteBehind {
 public:
  explicit WriteBehind(int fd) noexcept : fd_(fd) {}

  // Hands over `size` bytes at `data`, which must stay as they are until
  // the next call. Waits first for the write handed over before; returns
  // its errno (and hands nothing over), or 0.
  int write_later(const void* data, std::size_t size) noexcept;

  // Waits for the write in flight, then writes `size` bytes at `data` in
  // the caller. Returns the errno of the first of the two that failed, or 0.
  int write_now(const void* data, std::size_t size) noexcept;

  // The same for a gathered write (io/transfer.h), whose pieces and bytes
  // must stay until the next call.
  int write_later(iovec* pieces, std::size_t count) noexcept;
  int write_now(iovec* pieces, std::size_t count) noexcept;

  // Waits for the write in flight. Returns 0 or the errno of the first
  // write that failed.
  int finish() noexcept;

 private:
  int fd_;
  int error_ = 0;
  BackgroundTransfer transfer_;
};

}  // namespace quarnel::io

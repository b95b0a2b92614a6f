// Whole-buffer reads and writes on a file descriptor.
//
// The system calls may move fewer bytes than asked (pipes, signals, a disk
// that fills up); these loops hide that, and tell the end of a file apart
// from a failure.
#pragma once

#include <sys/uio.h>

#include <cstddef>

namespace quarnel::io {

struct ReadResult {
  std::size_t bytes = 0;  // bytes placed in the buffer
  int error = 0;          // 0 when the read stopped at `size` bytes or the end
};

// Reads until `size` bytes are in `buffer`, the file ends, or a read fails.
// Bytes read before a failure are counted in `bytes`.
ReadResult read_fully(int fd, void* buffer, std::size_t size) noexcept;

// Reads once, retrying only on EINTR: whatever the file has ready, up to
// `size` bytes. 0 bytes with no error means the end of the file.
ReadResult read_some(int fd, void* buffer, std::size_t size) noexcept;

// Writes all `size` bytes, retrying short writes. Returns 0, or the errno of
// the write that failed (ENOSPC for a full disk, EPIPE for a closed pipe).
int write_all(int fd, const void* data, std::size_t size) noexcept;

// The same for the `count` pieces at `pieces`, in order, with as few calls
// as the system allows (writev). The pieces are used up as they are
// written: their pointers and lengths change.
int write_all_gathered(int fd, iovec* pieces, std::size_t count) noexcept;

}  // namespace quarnel::io

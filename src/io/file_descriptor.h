// Owns one POSIX file descriptor and closes it when it goes out of scope.
//
// Both programs do their file I/O on plain descriptors: no iostreams, and no
// stdio buffering on the data path, so every transfer is a checked system
// call of a size the program chooses.
#pragma once

namespace quarnel::io {

class FileDescriptor {
 public:
  FileDescriptor() noexcept = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor();

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool is_open() const noexcept { return fd_ >= 0; }
  int release() noexcept;

  // Closes now and reports the outcome: 0, or the errno of a failed close.
  // A failed close of an output can be the first sign of lost data (NFS,
  // quotas), so callers that wrote through the descriptor must look at it.
  int close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace quarnel::io

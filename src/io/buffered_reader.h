// A read buffer over a file descriptor, for formats that are consumed a few
// bytes at a time: the program reads the file in large blocks but takes its
// items one by one.
#pragma once

#include <cstddef>

namespace quarnel::io {

class BufferedReader {
 public:
  // Large enough that a pattern of 10^8 frames costs a few thousand read
  // calls, each with its fixed cost in the kernel, and small enough that
  // the block is still in the core's cache when it is decoded.
  static constexpr std::size_t CAPACITY = 65536;

  explicit BufferedReader(int fd) noexcept : fd_(fd) {}
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  [[nodiscard]] const unsigned char* data() const noexcept { return buffer_ + pos_; }
  [[nodiscard]] std::size_t available() const noexcept { return end_ - pos_; }
  void consume(std::size_t count) noexcept { pos_ += count; }
  // Gives back the last `count` bytes consumed, when no fill() came since.
  void unconsume(std::size_t count) noexcept { pos_ -= count; }

  // Makes at least `wanted` bytes (at most CAPACITY) available. False when
  // the file ends first or a read fails; error() tells the two apart. Bytes
  // that are available stay so either way.
  bool fill(std::size_t wanted) noexcept;

  [[nodiscard]] int fd() const noexcept { return fd_; }

  // 0, or the errno of the read that failed.
  [[nodiscard]] int error() const noexcept { return error_; }

  // Goes back to the start of the file and drops what is buffered. False
  // when the file cannot be repositioned (a pipe, a terminal).
  bool rewind() noexcept;

 private:
  int fd_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  int error_ = 0;
  unsigned char buffer_[CAPACITY];
};

}  // namespace quarnel::io

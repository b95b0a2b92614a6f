// The output of the Ogg Opus loop, gathered in blocks and, written behind,
// each block written while the next is gathered. It is created only when
// the loop asks, or when the pages waiting for it outgrow a block.
#pragma once

#include <cstddef>
#include <optional>

#include "io/write_behind.h"
#include "quarnel/lazy_output.h"

namespace quarnel {

class OggPageOutput {
 public:
  OggPageOutput(LazyOutput& lazy, bool behind) noexcept : lazy_(lazy), behind_(behind) {}

  [[nodiscard]] bool created() const noexcept { return writer_.has_value(); }

  // Each returns 0, -1 when the output could not be created, or the errno
  // of a failed write.
  int create() noexcept;

  // Room for `size` bytes (at most a page), to be kept by commit().
  int reserve(std::size_t size, unsigned char*& room) noexcept;
  void commit(std::size_t size) noexcept { pending_ += size; }

  int add(const unsigned char* data, std::size_t size) noexcept;

  // Writes everything gathered before returning, once the output exists.
  int flush() noexcept;

 private:
  LazyOutput& lazy_;
  bool behind_;
  std::optional<io::WriteBehind> writer_;
  unsigned current_ = 0;
  std::size_t pending_ = 0;
};

}  // namespace quarnel

#include "quarnel/ogg_page_output.h"

#include <cstring>

namespace quarnel {

namespace {

// Output is gathered in one of two blocks while the other is written;
// until the output exists, the header pages wait in the first. Blocks of
// 1 MiB, read and written, took 9.4 to 11.6 ms on a one-hour file of
// 14.7 MB in /dev/shm (means of 25 runs, a loaded machine), 512 KiB 11.2
// to 11.3 ms and 256 KiB 13.9 to 14.4 ms, each hand-over between the
// threads costing more than the bytes it moves; the same reads and
// writes without the threads took 13.3 ms.
constexpr std::size_t OUTPUT_BYTES = std::size_t{1024} << 10U;
alignas(64) unsigned char output_blocks[2][OUTPUT_BYTES];

}  // namespace

int OggPageOutput::create() noexcept {
  if (!writer_) {
    const int fd = lazy_.create();
    if (fd < 0) {
      return -1;
    }
    writer_.emplace(fd);
  }
  return 0;
}

int OggPageOutput::reserve(std::size_t size, unsigned char*& room) noexcept {
  if (pending_ + size > OUTPUT_BYTES) {
    if (const int failed = create()) {
      return failed;
    }
    if (const int failed = behind_ ? writer_->write_later(output_blocks[current_], pending_)
                                   : writer_->write_now(output_blocks[current_], pending_)) {
      return failed;
    }
    current_ ^= 1U;
    pending_ = 0;
  }
  room = output_blocks[current_] + pending_;
  return 0;
}

int OggPageOutput::add(const unsigned char* data, std::size_t size) noexcept {
  unsigned char* room = nullptr;
  if (const int failed = reserve(size, room)) {
    return failed;
  }
  std::memcpy(room, data, size);
  commit(size);
  return 0;
}

int OggPageOutput::flush() noexcept {
  if (!writer_) {
    return 0;
  }
  const int error = writer_->write_now(output_blocks[current_], pending_);
  pending_ = 0;
  return error;
}

}  // namespace quarnel

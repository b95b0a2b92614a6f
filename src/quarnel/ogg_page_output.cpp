#include "quarnel/ogg_page_output.h"

#include <climits>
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

// Referred to in place, a block holds the pieces of one write: as many as
// one call takes. A page written again takes a few (its header, each run
// of received packets, each concealment), so a block holds some hundreds
// of pages.
constexpr std::size_t BLOCK_PIECES = IOV_MAX;
iovec output_pieces[2][BLOCK_PIECES];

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

// Writes the current block (behind, or at once), and goes on in the other.
int OggPageOutput::hand_over() noexcept {
  if (const int failed = create()) {
    return failed;
  }
  int failed = 0;
  if (refer_) {
    failed = behind_ ? writer_->write_later(output_pieces[current_], pieces_)
                     : writer_->write_now(output_pieces[current_], pieces_);
  } else {
    failed = behind_ ? writer_->write_later(output_blocks[current_], pending_)
                     : writer_->write_now(output_blocks[current_], pending_);
  }
  if (failed != 0) {
    return failed;
  }
  current_ ^= 1U;
  limit_ = limit_ * 2 < OUTPUT_BYTES ? limit_ * 2 : OUTPUT_BYTES;
  pending_ = 0;
  copied_ = 0;
  pieces_ = 0;
  return 0;
}

// Appends a piece to the current write, joined to the one before where it
// goes on from it.
void OggPageOutput::piece(const unsigned char* data, std::size_t size) noexcept {
  iovec* const pieces = output_pieces[current_];
  if (pieces_ > 0 &&
      static_cast<unsigned char*>(pieces[pieces_ - 1].iov_base) + pieces[pieces_ - 1].iov_len ==
          data) {
    pieces[pieces_ - 1].iov_len += size;
  } else {
    pieces[pieces_++] = {const_cast<unsigned char*>(data), size};
  }
  pending_ += size;
}

int OggPageOutput::keep(const unsigned char* data, std::size_t size) noexcept {
  if (!refer_ || !writer_) {
    return add(data, size);
  }
  if (failed_ != 0) {
    return failed_;
  }
  if (size == 0) {
    return 0;
  }
  if (pending_ + size > limit_ || pieces_ == BLOCK_PIECES) {
    if (const int failed = hand_over()) {
      return failed;
    }
  }
  piece(data, size);
  return 0;
}

int OggPageOutput::add(const unsigned char* data, std::size_t size) noexcept {
  if (failed_ != 0) {
    return failed_;
  }
  if (size == 0) {
    return 0;
  }
  if (pending_ + size > OUTPUT_BYTES || (refer_ && pieces_ == BLOCK_PIECES)) {
    if (const int failed = hand_over()) {
      return failed;
    }
  }
  // Copied bytes fill the block from its start; referred to in place, the
  // bytes kept take no room in it, so the copies always fit.
  unsigned char* const room = output_blocks[current_] + (refer_ ? copied_ : pending_);
  std::memcpy(room, data, size);
  if (refer_) {
    piece(room, size);
  } else {
    pending_ += size;
  }
  copied_ += size;
  return 0;
}

void OggPageOutput::release_block() noexcept {
  // Only bytes kept refer to the input; copies live in the output's own
  // blocks.
  if (refer_ && writer_ && failed_ == 0 && pending_ > copied_) {
    failed_ = hand_over();
  }
}

int OggPageOutput::flush() noexcept {
  if (!writer_) {
    return 0;
  }
  if (failed_ != 0) {
    return failed_;
  }
  const int error = refer_ ? writer_->write_now(output_pieces[current_], pieces_)
                           : writer_->write_now(output_blocks[current_], pending_);
  pending_ = 0;
  copied_ = 0;
  pieces_ = 0;
  return error;
}

}  // namespace quarnel

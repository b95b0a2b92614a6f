// The pages of an Ogg file as the Ogg Opus loop reads them: checked one at
// a time from two blocks that take turns, the block that holds the file's
// first bytes and a spare one. Read ahead, one block is read while the
// pages of the other are worked on; otherwise each is read when its
// first page is wanted. A file that fits in the first block is never read
// ahead, and a longer one only when `threads` allows it once the first
// block is read (io/spare_cores.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/ogg_page.h"
#include "io/background_transfer.h"
#include "io/spare_cores.h"
#include "quarnel/erase_frames.h"

namespace quarnel {

class OggPageInput {
 public:
  // From `start`, whose bytes are in `block` (BLOCK_BYTES long), on `fd`;
  // read ahead only if `may_read_ahead`.
  OggPageInput(const InputStart& start, unsigned char* block, int fd, bool may_read_ahead,
               io::BackgroundThreads threads) noexcept;

  // Whether the blocks are read ahead, on a thread of their own.
  [[nodiscard]] bool ahead() const noexcept { return ahead_; }

  enum class Next { page, end, cut, damaged, failed };

  // The next page, checked, in `page`; valid until the next call. `offset`
  // is its first byte's in the input (of the cut or damaged page too), and
  // `reason` what is wrong with a damaged one.
  Next next(OggPage& page, std::int64_t& offset, const char*& reason) noexcept;

  // The errno of the read that failed.
  [[nodiscard]] int error() const noexcept { return error_; }

 private:
  void start_next() noexcept;
  bool fill(std::size_t wanted) noexcept;

  unsigned char* block_;
  unsigned char* other_;
  int fd_;
  bool ahead_;
  std::size_t have_;
  std::size_t at_ = 0;
  std::int64_t block_offset_ = 0;
  int error_;
  bool ended_;
  io::BackgroundTransfer transfer_;
};

}  // namespace quarnel

// The pages of an Ogg file as the Ogg Opus loop reads them: checked one at
// a time from two blocks that take turns, the block that holds the file's
// first bytes and a spare one. Read ahead, one block is read while the
// pages of the other are worked on; otherwise each is read when its
// first page is wanted. A file that fits in the first block is never read
// ahead, and a longer one only when `threads` allows it once the first
// block is read (io/spare_cores.h).
//
// The fast path (`may_map`) keeps the pages where they are for the output
// to write them from there, in one of two ways. A regular file longer than
// the first block, where `threads` gives the output a thread to write
// behind, is mapped: its pages are checked where the file's own pages hold
// them, with no read copying them into a block first, and the part behind
// the page being read is let go every few megabytes, so that the memory a
// run holds stays the same for any length of file. Any other input is read
// into small blocks, each read when its first page is wanted, and before
// a block is read into again its keeper hands over what it holds of it
// (release_block). Without a thread to hide them behind, the page faults
// of a mapping cost more than the copy of a read into a block that stays
// in the core's second-level cache: with no thread, a one-hour file took
// 0.93 of the mapping's time on ext4 and 0.89 on tmpfs (medians of 21
// alternating runs on a loaded machine).
//
// A regular file that another process shortens during the run ends it
// either way: mapped, the fault of a touch past its new end is absorbed
// (io/mapping_guard.h) and reported; read, its end is found before the
// length it had when the run began.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/ogg_page.h"
#include "io/background_transfer.h"
#include "io/spare_cores.h"
#include "quarnel/erase_frames.h"

namespace quarnel {

// What holds on to the bytes of a block after its pages were read.
class BlockKeeper {
 public:
  // Hands over (or lets go of) every byte it holds of the input's blocks
  // once it returns, for the block to be read into again.
  virtual void release_block() noexcept = 0;

 protected:
  BlockKeeper() = default;
  BlockKeeper(const BlockKeeper&) = default;
  BlockKeeper& operator=(const BlockKeeper&) = default;
  ~BlockKeeper() = default;
};

class OggPageInput {
 public:
  // From `start`, whose bytes are in `block` (BLOCK_BYTES long), on `fd`;
  // read ahead only if `may_read_ahead`; mapped only if `may_map`.
  OggPageInput(const InputStart& start, unsigned char* block, int fd, bool may_read_ahead,
               bool may_map, io::BackgroundThreads threads) noexcept;
  ~OggPageInput();
  OggPageInput(const OggPageInput&) = delete;
  OggPageInput& operator=(const OggPageInput&) = delete;

  // Whether the blocks are read ahead, on a thread of their own.
  [[nodiscard]] bool ahead() const noexcept { return ahead_; }
  // Whether the output should be written behind: when the input is read
  // ahead, or mapped where it would have been.
  [[nodiscard]] bool write_behind() const noexcept { return ahead_ || behind_; }
  // Whether the file is mapped: its pages stay where next() found them
  // while the output refers to them (OggPageOutput).
  [[nodiscard]] bool mapped() const noexcept { return mapping_ != nullptr; }
  // Whether the pages stay in the block next() found them in until
  // `keeper` (given by keep_with) lets go of it.
  [[nodiscard]] bool kept() const noexcept { return kept_; }
  void keep_with(BlockKeeper& keeper) noexcept { keeper_ = &keeper; }

  // `shortened`: the file became shorter than it was when the run began.
  enum class Next { page, end, cut, damaged, failed, shortened };

  // The next page, checked, in `page`; valid until the next call. `offset`
  // is its first byte's in the input (of the cut or damaged page too), and
  // `reason` what is wrong with a damaged one.
  Next next(OggPage& page, std::int64_t& offset, const char*& reason) noexcept;

  // The errno of the read that failed.
  [[nodiscard]] int error() const noexcept { return error_; }

 private:
  bool map(const InputStart& start, bool may_read_ahead, io::BackgroundThreads threads) noexcept;
  void let_go_behind() noexcept;
  void start_next() noexcept;
  bool fill(std::size_t wanted) noexcept;
  [[nodiscard]] bool shortened() const noexcept;

  unsigned char* mapping_ = nullptr;  // the mapped file, from a page boundary
  std::size_t mapped_bytes_ = 0;
  std::size_t let_go_ = 0;  // bytes of the mapping let go from its start
  bool behind_ = false;
  bool kept_ = false;
  BlockKeeper* keeper_ = nullptr;
  std::size_t read_size_ = 0;  // bytes read into a block after the first
  std::int64_t length_ = -1;   // a regular file's length when the run began, else -1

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

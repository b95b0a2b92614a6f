// The output of the Ogg Opus loop, gathered in blocks and, written behind,
// each block written while the next is gathered. It is created only when
// the loop asks, or when the pages waiting for it outgrow a block.
//
// The loop hands over two kinds of bytes: those it keeps (a page copied
// whole, the received packets of a page written again), which, when
// `refer` is set, stay where the input has them (a mapped file, or a block
// read that the input reads into again only after release_block), and
// those it adds (headers, lacing values, concealments), which are copied.
// Referred to in place, the bytes kept are copied once only, by the write;
// otherwise every byte is copied into the block first. Bytes kept before
// the output exists are copied, as no write can take them before the input
// reads into their block again.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <optional>

#include "io/write_behind.h"
#include "quarnel/lazy_output.h"
#include "quarnel/ogg_page_input.h"

namespace quarnel {

class OggPageOutput final : public BlockKeeper {
 public:
  OggPageOutput(LazyOutput& lazy, bool behind, bool refer) noexcept
      : lazy_(lazy), behind_(behind), refer_(refer) {}

  [[nodiscard]] bool created() const noexcept { return writer_.has_value(); }

  // Each returns 0, -1 when the output could not be created, or the errno
  // of a failed write.
  int create() noexcept;

  // Bytes that stay as they are until the next flush (or, without
  // `refer`, until the call returns), and bytes the call copies: at most a
  // page's.
  int keep(const unsigned char* data, std::size_t size) noexcept;
  int add(const unsigned char* data, std::size_t size) noexcept;

  // Writes everything gathered before returning, once the output exists.
  int flush() noexcept;

  // Hands over what is gathered when it refers to the input's blocks; a
  // write that fails is the answer to the next call.
  void release_block() noexcept override;

 private:
  int hand_over() noexcept;
  void piece(const unsigned char* data, std::size_t size) noexcept;

  LazyOutput& lazy_;
  bool behind_;
  bool refer_;
  std::optional<io::WriteBehind> writer_;
  int failed_ = 0;  // the failure of a hand-over the input asked for
  unsigned current_ = 0;
  std::size_t pending_ = 0;  // bytes gathered in the current block, copied or referred to
  std::size_t copied_ = 0;   // of them, those copied into the block
  std::size_t pieces_ = 0;   // where they are, in order, when referred to
  std::size_t limit_ = std::size_t{64} << 10U;  // bytes kept before a hand-over, growing
};

}  // namespace quarnel

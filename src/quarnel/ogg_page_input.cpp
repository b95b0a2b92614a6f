#include "quarnel/ogg_page_input.h"

#include "io/transfer.h"
#include "quarnel/block_carry.h"

namespace quarnel {

namespace {

// The input's second block, taking turns with the one that holds its first
// bytes: one is read while the pages of the other are worked on. Each
// read after the first goes after room for a page that the block before
// cut off.
constexpr std::size_t CARRY_ROOM = 65536;
static_assert(CARRY_ROOM >= OGG_LONGEST_PAGE);
constexpr std::size_t READ_SIZE = std::size_t{1024} << 10U;
static_assert(CARRY_ROOM + READ_SIZE <= BLOCK_BYTES);
alignas(64) unsigned char spare_input_block[CARRY_ROOM + READ_SIZE];

}  // namespace

OggPageInput::OggPageInput(const InputStart& start, unsigned char* block, int fd,
                           bool may_read_ahead, io::BackgroundThreads threads) noexcept
    : block_(block),
      other_(spare_input_block),
      fd_(fd),
      ahead_(false),
      have_(start.bytes),
      error_(start.error),
      ended_(start.ended) {
  // The first block is filled first, so that the blocks after it all
  // begin at the same place.
  if (!ended_ && error_ == 0) {
    const io::ReadResult got = io::read_fully(fd_, block_ + have_, BLOCK_BYTES - have_);
    ended_ = got.bytes < BLOCK_BYTES - have_;
    have_ += got.bytes;
    error_ = got.error;
  }
  ahead_ = may_read_ahead && !ended_ && error_ == 0 && io::use_background_threads(threads, 2);
  start_next();
}

OggPageInput::Next OggPageInput::next(OggPage& page, std::int64_t& offset,
                                      const char*& reason) noexcept {
  if (!fill(1)) {
    return error_ != 0 ? Next::failed : Next::end;
  }
  for (;;) {
    offset = block_offset_ + static_cast<std::int64_t>(at_);
    const OggPageRead read = read_ogg_page(block_ + at_, have_ - at_);
    switch (read.status) {
      case OggPageStatus::whole:
        page = read.page;
        at_ += page.size;
        return Next::page;
      case OggPageStatus::short_of_bytes:
        if (!fill(read.needed)) {
          offset = block_offset_ + static_cast<std::int64_t>(at_);
          return error_ != 0 ? Next::failed : Next::cut;
        }
        break;
      case OggPageStatus::no_capture:
        reason = "no capture pattern \"OggS\" where a page begins";
        return Next::damaged;
      case OggPageStatus::bad_version:
        reason = "an Ogg version other than 0";
        return Next::damaged;
      case OggPageStatus::bad_crc:
        reason = "its CRC does not match its bytes";
        return Next::damaged;
    }
  }
}

// Starts reading the block after the current one into the other block,
// when it is read ahead.
void OggPageInput::start_next() noexcept {
  if (ahead_ && !ended_ && error_ == 0) {
    transfer_.start_read(fd_, other_ + CARRY_ROOM, READ_SIZE);
  }
}

// Makes `wanted` bytes (at most a page) available from `at_`: when the
// block holds fewer, the bytes left go to the front of the next block.
bool OggPageInput::fill(std::size_t wanted) noexcept {
  if (have_ - at_ >= wanted) {
    return true;
  }
  if (ended_ || error_ != 0) {
    return false;
  }
  const io::ReadResult got =
      ahead_ ? transfer_.wait() : io::read_fully(fd_, other_ + CARRY_ROOM, READ_SIZE);
  at_ = carry_into(block_, at_, have_, other_, CARRY_ROOM, block_offset_);
  unsigned char* const done = block_;
  block_ = other_;
  other_ = done;
  have_ = CARRY_ROOM + got.bytes;
  error_ = got.error;
  ended_ = got.bytes < READ_SIZE;
  start_next();
  return have_ - at_ >= wanted;
}

}  // namespace quarnel

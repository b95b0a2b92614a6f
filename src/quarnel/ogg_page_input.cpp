#include "quarnel/ogg_page_input.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/mapping_guard.h"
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
// Kept, the blocks are read smaller, the first one too: the pages are
// checked, worked on and written from a block that stays in the core's
// second-level cache, and the run touches less memory.
constexpr std::size_t KEPT_READ_SIZE = std::size_t{256} << 10U;
static_assert(CARRY_ROOM + KEPT_READ_SIZE >= FIRST_BLOCK_BYTES && KEPT_READ_SIZE <= READ_SIZE);
alignas(64) unsigned char spare_input_block[CARRY_ROOM + READ_SIZE];

// A mapped file's pages behind the one being read are let go in steps of
// this many bytes: few enough calls, and little memory held between them.
constexpr std::size_t LET_GO_STEP = std::size_t{2} << 20U;

}  // namespace

OggPageInput::OggPageInput(const InputStart& start, unsigned char* block, int fd,
                           bool may_read_ahead, bool may_map,
                           io::BackgroundThreads threads) noexcept
    : block_(block),
      other_(spare_input_block),
      fd_(fd),
      ahead_(false),
      have_(start.bytes),
      error_(start.error),
      ended_(start.ended) {
  struct stat status {};
  if (::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) {
    length_ = status.st_size;
  }
  if (may_map && !ended_ && error_ == 0 && map(start, may_read_ahead, threads)) {
    return;
  }
  kept_ = may_map;
  read_size_ = kept_ ? KEPT_READ_SIZE : READ_SIZE;
  // The first block is filled first, so that the blocks after it all
  // begin at the same place.
  if (!ended_ && error_ == 0) {
    const std::size_t first = kept_ ? CARRY_ROOM + KEPT_READ_SIZE : BLOCK_BYTES;
    const io::ReadResult got = io::read_fully(fd_, block_ + have_, first - have_);
    ended_ = got.bytes < first - have_;
    have_ += got.bytes;
    error_ = got.error;
  }
  if (!kept_) {
    ahead_ = may_read_ahead && !ended_ && error_ == 0 && io::use_background_threads(threads, 2);
    start_next();
  }
}

OggPageInput::~OggPageInput() {
  if (mapping_ != nullptr) {
    io::unguard_mapping();
    ::munmap(mapping_, mapped_bytes_);
  }
}

// Maps the file from the first byte of `start` to its end, to be written
// behind; false, with nothing changed, where it is not (no thread for the
// output, a file that fits in the first block, one the system will not
// map).
bool OggPageInput::map(const InputStart& start, bool may_read_ahead,
                       io::BackgroundThreads threads) noexcept {
  struct stat status {};
  const off_t here = ::lseek(fd_, 0, SEEK_CUR);
  if (here < 0 || ::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(here) < start.bytes || status.st_size <= here) {
    return false;
  }
  // As with reading, a file that fits in the first block takes no thread.
  const auto ahead = static_cast<std::uint64_t>(status.st_size) - static_cast<std::uint64_t>(here);
  if (!may_read_ahead || start.bytes + ahead <= BLOCK_BYTES ||
      !io::use_background_threads(threads, 1)) {
    return false;
  }
  // Mapped from the file's start, which is on a page boundary for any page
  // size; the bytes before the input's are never touched.
  const auto begin = static_cast<std::size_t>(static_cast<std::uint64_t>(here) - start.bytes);
  const auto length = static_cast<std::size_t>(status.st_size);
  void* const mapping = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (mapping == MAP_FAILED) {
    return false;
  }
  io::guard_mapping(mapping, length);
  ::madvise(mapping, length, MADV_SEQUENTIAL);
  mapping_ = static_cast<unsigned char*>(mapping);
  mapped_bytes_ = length;
  let_go_ = begin - begin % LET_GO_STEP;
  // The pages are read from the mapping, the bytes already read among
  // them; the offsets stay those of the input.
  block_ = mapping_ + begin;
  have_ = length - begin;
  at_ = 0;
  ended_ = true;
  behind_ = true;
  return true;
}

// Lets a step of the mapping's pages go once it lies a step behind the
// page about to be read: by then the output has written what it referred
// to there (two blocks of at most 1 MiB each). Were it not so, the data
// would still be right: a file's page let go is read again from the file
// when it is touched.
void OggPageInput::let_go_behind() noexcept {
  const auto done = static_cast<std::size_t>(block_ + at_ - mapping_);
  if (done - let_go_ >= 2 * LET_GO_STEP) {
    ::madvise(mapping_ + let_go_, LET_GO_STEP, MADV_DONTNEED);
    let_go_ += LET_GO_STEP;
  }
}

OggPageInput::Next OggPageInput::next(OggPage& page, std::int64_t& offset,
                                      const char*& reason) noexcept {
  if (mapping_ != nullptr) {
    let_go_behind();
  }
  if (!fill(1)) {
    return error_ != 0 ? Next::failed : shortened() ? Next::shortened : Next::end;
  }
  for (;;) {
    offset = block_offset_ + static_cast<std::int64_t>(at_);
    const OggPageRead read = read_ogg_page(block_ + at_, have_ - at_);
    // A touch of the mapping past the file's new end reads zeros.
    if (mapping_ != nullptr && io::mapping_cut()) {
      return Next::shortened;
    }
    switch (read.status) {
      case OggPageStatus::whole:
        page = read.page;
        at_ += page.size;
        return Next::page;
      case OggPageStatus::short_of_bytes:
        if (!fill(read.needed)) {
          offset = block_offset_ + static_cast<std::int64_t>(at_);
          return error_ != 0 ? Next::failed : shortened() ? Next::shortened : Next::cut;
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

// Whether the file, at its end, is shorter than it was when the run began.
bool OggPageInput::shortened() const noexcept {
  struct stat status {};
  return length_ >= 0 && ::fstat(fd_, &status) == 0 && status.st_size < length_;
}

// Starts reading the block after the current one into the other block,
// when it is read ahead.
void OggPageInput::start_next() noexcept {
  if (ahead_ && !ended_ && error_ == 0) {
    transfer_.start_read(fd_, other_ + CARRY_ROOM, read_size_);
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
  if (keeper_ != nullptr) {
    // The other block may still hold kept pages, until the keeper lets
    // them go.
    keeper_->release_block();
  }
  const io::ReadResult got =
      ahead_ ? transfer_.wait() : io::read_fully(fd_, other_ + CARRY_ROOM, read_size_);
  at_ = carry_into(block_, at_, have_, other_, CARRY_ROOM, block_offset_);
  unsigned char* const done = block_;
  block_ = other_;
  other_ = done;
  have_ = CARRY_ROOM + got.bytes;
  error_ = got.error;
  ended_ = got.bytes < read_size_;
  start_next();
  return have_ - at_ >= wanted;
}

}  // namespace quarnel

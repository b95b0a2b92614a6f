#include "quarnel/erase_ogg_opus.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "formats/ogg_crc.h"
#include "formats/ogg_page.h"
#include "formats/opus_head.h"
#include "formats/opus_packet.h"
#include "io/background_transfer.h"
#include "io/transfer.h"
#include "io/write_behind.h"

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

// The input's second block, taking turns with the one that holds its first
// bytes: one is read while the pages of the other are worked on. Each
// read after the first goes after room for a page that the block before
// cut off.
constexpr std::size_t CARRY_ROOM = 65536;
static_assert(CARRY_ROOM >= OGG_LONGEST_PAGE);
constexpr std::size_t READ_SIZE = std::size_t{1024} << 10U;
static_assert(CARRY_ROOM + READ_SIZE <= BLOCK_BYTES);
alignas(64) unsigned char spare_input_block[CARRY_ROOM + READ_SIZE];

// The bytes of the identification header or of the erased packet being
// read: enough for the longest multistream packet of 255 streams of 120 ms
// frames at their largest (about 16 MB), less than that of padding.
// Untouched, so costing no memory, unless such a packet is erased.
constexpr std::size_t HELD_BYTES = std::size_t{16} << 20U;
unsigned char held_packet[HELD_BYTES];

// A page written again: its lacing values, and the concealments of the
// packets it ends.
unsigned char new_lacing[OGG_MAX_SEGMENTS];
unsigned char concealments[OGG_MAX_SEGMENTS * 255 * OPUS_CONCEALMENT_BYTES];

bool is_regular_file(int fd) noexcept {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// The pages of the input, read in two blocks by turns: the block that holds
// its first bytes, and a spare one.
class PageInput {
 public:
  PageInput(const InputStart& start, unsigned char* block, int fd, bool ahead) noexcept
      : block_(block),
        other_(spare_input_block),
        fd_(fd),
        ahead_(ahead),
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
    start_next();
  }

  enum class Next { page, end, cut, damaged, failed };

  // The next page, checked, in `page`; valid until the next call. `offset`
  // is its first byte's in the input (of the cut or damaged page too).
  Next next(OggPage& page, std::int64_t& offset, const char*& reason) noexcept {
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

  [[nodiscard]] int error() const noexcept { return error_; }

 private:
  // Starts reading the block after the current one into the other block,
  // when it is read ahead.
  void start_next() noexcept {
    if (ahead_ && !ended_ && error_ == 0) {
      transfer_.start_read(fd_, other_ + CARRY_ROOM, READ_SIZE);
    }
  }

  // Makes `wanted` bytes (at most a page) available from `at_`: when the
  // block holds fewer, the bytes left go to the front of the next block.
  bool fill(std::size_t wanted) noexcept {
    if (have_ - at_ >= wanted) {
      return true;
    }
    if (ended_ || error_ != 0) {
      return false;
    }
    const io::ReadResult got =
        ahead_ ? transfer_.wait() : io::read_fully(fd_, other_ + CARRY_ROOM, READ_SIZE);
    const std::size_t carried = have_ - at_;
    std::memcpy(other_ + CARRY_ROOM - carried, block_ + at_, carried);
    block_offset_ +=
        static_cast<std::int64_t>(at_) - static_cast<std::int64_t>(CARRY_ROOM - carried);
    unsigned char* const done = block_;
    block_ = other_;
    other_ = done;
    at_ = CARRY_ROOM - carried;
    have_ = CARRY_ROOM + got.bytes;
    error_ = got.error;
    ended_ = got.bytes < READ_SIZE;
    start_next();
    return have_ - at_ >= wanted;
  }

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

// The output, gathered in blocks, each written while the next is gathered
// when `behind`; created only when asked, or when the pages waiting for it
// outgrow the block.
class PageOutput {
 public:
  PageOutput(LazyOutput& lazy, bool behind) noexcept : lazy_(lazy), behind_(behind) {}

  [[nodiscard]] bool created() const noexcept { return writer_.has_value(); }

  // 0, -1 when the output could not be created, or the errno of a failed
  // write.
  int create() noexcept {
    if (!writer_) {
      const int fd = lazy_.create();
      if (fd < 0) {
        return -1;
      }
      writer_.emplace(fd);
    }
    return 0;
  }

  // Room for `size` bytes (at most a page), to be kept by commit().
  int reserve(std::size_t size, unsigned char*& room) noexcept {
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
  void commit(std::size_t size) noexcept { pending_ += size; }

  int add(const unsigned char* data, std::size_t size) noexcept {
    unsigned char* room = nullptr;
    if (const int failed = reserve(size, room)) {
      return failed;
    }
    std::memcpy(room, data, size);
    commit(size);
    return 0;
  }

  // Writes everything gathered before returning, once the output exists.
  int flush() noexcept {
    if (!writer_) {
      return 0;
    }
    const int error = writer_->write_now(output_blocks[current_], pending_);
    pending_ = 0;
    return error;
  }

 private:
  LazyOutput& lazy_;
  bool behind_;
  std::optional<io::WriteBehind> writer_;
  unsigned current_ = 0;
  std::size_t pending_ = 0;
};

// What becomes of one packet's bytes on a page.
enum class Piece : unsigned char { copy, drop, conceal };

struct PagePiece {
  Piece what;
  std::size_t first_segment;
  std::size_t segments;
  const unsigned char* data;
  std::size_t bytes;
};

// The logical stream being read: one link of a chain.
struct Link {
  bool active = false;
  bool past_first_page = false;
  std::uint32_t serial = 0;
  std::int64_t packets = 0;  // packets begun: 0 and 1 are the headers
  unsigned streams = 1;      // Opus streams in each packet
  // The packet left open by the page before, to go on on this one.
  bool open = false;
  bool open_erased = false;
};

class OggOpusLoop {
 public:
  OggOpusLoop(const InputStart& start, unsigned char* block, int input_fd,
              ErrorPatternStream& pattern, LazyOutput& output, RunCounters& counters,
              std::FILE* warnings, bool fast_paths) noexcept
      : overlap_(fast_paths && is_regular_file(input_fd) && is_regular_file(pattern.fd())),
        input_(start, block, input_fd, overlap_),
        pattern_(pattern),
        output_(output, overlap_),
        counters_(counters),
        warnings_(warnings) {}

  OggResult run() noexcept {
    for (;;) {
      OggPage page;
      std::int64_t offset = 0;
      const char* reason = "";
      switch (input_.next(page, offset, reason)) {
        case PageInput::Next::page:
          break;
        case PageInput::Next::end:
          return finish({OggEnd::input_done});
        case PageInput::Next::cut:
          return finish({OggEnd::input_done, 0, offset});
        case PageInput::Next::failed:
          return finish({OggEnd::input_failed, input_.error()});
        case PageInput::Next::damaged:
          return finish({OggEnd::damaged_page, 0, offset, 0, reason});
      }
      const OggResult done = handle_page(page, offset);
      if (done.end != OggEnd::input_done) {
        return finish(done);
      }
    }
  }

 private:
  // Writes what is gathered before the run ends; at the end of the input,
  // creates the output first if no packet did. A failed write outweighs
  // the reason the run stopped.
  OggResult finish(OggResult result) noexcept {
    result.before_first_word = !had_word_;
    if (result.end == OggEnd::input_done && !output_.created()) {
      if (output_.create() != 0) {
        return {OggEnd::output_not_created};
      }
    }
    if (const int failed = output_.flush()) {
      return {OggEnd::output_failed, failed};
    }
    return result;
  }

  static OggResult output_result(int failed) noexcept {
    return failed < 0 ? OggResult{OggEnd::output_not_created}
                      : OggResult{OggEnd::output_failed, failed};
  }

  // A page that begins a link: the stream's first page, whose first packet
  // is an identification header.
  static bool begins_link(const OggPage& page) noexcept {
    if ((page.fields.flags & OGG_FIRST_PAGE) == 0) {
      return false;
    }
    std::size_t first_packet = 0;
    for (std::size_t i = 0; i < page.segments; ++i) {
      first_packet += page.lacing[i];
      if (page.lacing[i] < 255) {
        break;
      }
    }
    return begins_opus_head(page.body, first_packet);
  }

  OggResult not_opus(std::int64_t offset) const noexcept {
    return {first_link_ ? OggEnd::not_opus : OggEnd::link_not_opus, 0, offset};
  }

  // Which link the page belongs to: the one being read, or the next of the
  // chain after it.
  OggResult place_page(const OggPage& page, std::int64_t offset) noexcept {
    const bool first_page = (page.fields.flags & OGG_FIRST_PAGE) != 0;
    if (link_.active && page.fields.serial == link_.serial) {
      if (first_page) {
        return {OggEnd::damaged_page, 0, offset, 0, "a second first page of its stream"};
      }
      link_.past_first_page = true;
      return {OggEnd::input_done};
    }
    if (link_.active && !(first_page && link_.past_first_page)) {
      // Another stream beside this one: a first page in the group that
      // opens the link, or any page of a stream not seen begin.
      return {OggEnd::multiplexed, 0, offset};
    }
    if (!link_.active && !first_page && !first_link_ && page.fields.serial == ended_serial_) {
      return {OggEnd::damaged_page, 0, offset, 0, "it follows the last page of its stream"};
    }
    if (link_.active || started_) {
      // A first page after a link's pages (or after its last page) begins
      // the next link of the chain.
      first_link_ = false;
    }
    if (!begins_link(page)) {
      return not_opus(offset);
    }
    started_ = true;
    link_ = Link{};
    link_.active = true;
    link_.serial = page.fields.serial;
    return {OggEnd::input_done};
  }

  // Keeps the bytes of the packet being read, as far as there is room.
  void hold(const unsigned char* data, std::size_t size) noexcept {
    const std::size_t room = HELD_BYTES - held_;
    const std::size_t kept = size < room ? size : room;
    std::memcpy(held_packet + held_, data, kept);
    held_ += kept;
    held_total_ += size;
  }

  // The concealment of the held packet, at `out`; false when it cannot be
  // read to be concealed.
  bool conceal_held(unsigned char* out, std::size_t& size) const noexcept {
    size = 0;
    if (held_total_ == 0) {
      return true;  // an empty packet is a lost one already
    }
    if (link_.streams == 1) {
      // Only the TOC byte and the frame count matter: the frames are not
      // decoded, so the rest is not checked.
      const unsigned char toc = held_packet[0];
      unsigned frames = (toc & 3U) == 0 ? 1 : 2;
      if ((toc & 3U) == 3) {
        if (held_total_ < 2) {
          return false;
        }
        frames = held_packet[1] & 0x3FU;
        if (frames == 0 || frames * opus_frame_samples(toc) > OPUS_MAX_PACKET_SAMPLES) {
          return false;
        }
      }
      size = conceal_opus_packet(toc, frames, false, out);
      return true;
    }
    if (held_total_ > held_) {
      return false;
    }
    size = conceal_opus_multistream(held_packet, held_, link_.streams, out);
    return size != 0;
  }

  // Takes the pattern word of an audio packet that begins: true when it
  // says erased. Creates the output once the first word is had.
  OggResult take_word(bool& erased) noexcept {
    const PatternRead next = pattern_.next_word();
    if (next.rewound) [[unlikely]] {
      // The pages before the wrap reach the output before its warning.
      if (const int failed = output_.flush()) {
        return {OggEnd::output_failed, failed};
      }
      std::fputs(PATTERN_WRAP_WARNING, warnings_);
    }
    if (!next.ok) [[unlikely]] {
      return {OggEnd::pattern_failed};
    }
    const PatternWord kind = classify_pattern_word(next.word);
    if (kind == PatternWord::invalid) [[unlikely]] {
      return {OggEnd::invalid_word};
    }
    erased = kind == PatternWord::erased;
    had_word_ = true;
    if (const int failed = output_.create()) {
      return output_result(failed);
    }
    return {OggEnd::input_done};
  }

  OggResult handle_page(const OggPage& page, std::int64_t offset) noexcept {
    if (const OggResult placed = place_page(page, offset); placed.end != OggEnd::input_done) {
      return placed;
    }
    if (((page.fields.flags & OGG_CONTINUED) != 0) != link_.open) {
      return {OggEnd::damaged_page, 0, offset, 0,
              "its continued-packet flag disagrees with the page before"};
    }
    // A page that goes on with an erased packet is written again, if only
    // to clear its continued-packet flag.
    bool rebuild = link_.open && link_.open_erased;
    const bool continues_received = link_.open && !link_.open_erased;
    std::size_t pieces = 0;
    std::size_t concealed = 0;  // bytes of concealments made for this page
    std::size_t segment = 0;
    const unsigned char* body = page.body;
    while (segment < page.segments) {
      PagePiece& piece = pieces_[pieces++];
      piece.first_segment = segment;
      piece.data = body;
      piece.bytes = 0;
      unsigned char last = 0;
      do {
        last = page.lacing[segment++];
        piece.bytes += last;
      } while (last == 255 && segment < page.segments);
      piece.segments = segment - piece.first_segment;
      body += piece.bytes;
      const bool ends = last < 255;

      if (!link_.open) {
        // A packet begins.
        const std::int64_t number = link_.packets++;
        held_ = 0;
        held_total_ = 0;
        link_.open_erased = false;
        open_head_ = number == 0;
        open_audio_ = number >= 2;
        if (open_audio_) {
          ++audio_packets_;
          if (const OggResult taken = take_word(link_.open_erased);
              taken.end != OggEnd::input_done) {
            return taken;
          }
        }
      }
      if (link_.open_erased || open_head_) {
        hold(piece.data, piece.bytes);
      }
      piece.what = Piece::copy;
      if (link_.open_erased) {
        rebuild = true;
        piece.what = Piece::drop;
        if (ends) {
          std::size_t size = 0;
          if (!conceal_held(concealments + concealed, size)) {
            return {OggEnd::bad_packet, 0, offset, audio_packets_};
          }
          piece.what = Piece::conceal;
          piece.data = concealments + concealed;
          piece.bytes = size;
          concealed += size;
          ++counters_.distorted_frames;
        }
      }
      link_.open = !ends;
      if (!ends) {
        continue;
      }
      if (open_head_) {
        const OpusHead head = read_opus_head(held_packet, held_total_ > held_ ? 0 : held_);
        if (!head.valid) {
          return not_opus(offset);
        }
        link_.streams = head.streams;
        open_head_ = false;
      } else if (open_audio_) {
        ++counters_.processed_frames;
      }
    }
    if (rebuild) {
      if (const OggResult written = write_rebuilt(page, pieces, continues_received, offset);
          written.end != OggEnd::input_done) {
        return written;
      }
    } else if (const int failed = output_.add(page.bytes, page.size)) {
      return output_result(failed);
    }
    if ((page.fields.flags & OGG_LAST_PAGE) != 0) {
      link_.active = false;
      ended_serial_ = link_.serial;
    }
    return {OggEnd::input_done};
  }

  OggResult write_rebuilt(const OggPage& page, std::size_t pieces, bool continues_received,
                          std::int64_t offset) noexcept {
    std::size_t segments = 0;
    std::size_t body_size = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
      const PagePiece& piece = pieces_[i];
      if (piece.what == Piece::drop) {
        continue;
      }
      const std::size_t count = piece.what == Piece::copy ? piece.segments : piece.bytes / 255 + 1;
      if (segments + count > OGG_MAX_SEGMENTS) {
        return {OggEnd::page_overflow, 0, offset};
      }
      if (piece.what == Piece::copy) {
        std::memcpy(new_lacing + segments, page.lacing + piece.first_segment, count);
      } else {
        std::memset(new_lacing + segments, 255, count - 1);
        new_lacing[segments + count - 1] = static_cast<unsigned char>(piece.bytes % 255);
      }
      segments += count;
      body_size += piece.bytes;
    }
    OggPageFields fields = page.fields;
    fields.flags = static_cast<unsigned char>((fields.flags & ~OGG_CONTINUED) |
                                              (continues_received ? OGG_CONTINUED : 0));
    // Written where it goes in the output: header and lacing, then the
    // pieces kept and the concealments, then the CRC over them.
    unsigned char* room = nullptr;
    const std::size_t size = OGG_HEADER_BYTES + segments + body_size;
    if (const int failed = output_.reserve(size, room)) {
      return output_result(failed);
    }
    write_ogg_page_header(fields, new_lacing, segments, room);
    unsigned char* body = room + OGG_HEADER_BYTES + segments;
    for (std::size_t i = 0; i < pieces; ++i) {
      if (pieces_[i].what != Piece::drop) {
        std::memcpy(body, pieces_[i].data, pieces_[i].bytes);
        body += pieces_[i].bytes;
      }
    }
    set_ogg_page_crc(room, size);
    output_.commit(size);
    return {OggEnd::input_done};
  }

  // The stages overlap only when both inputs are regular files: a pipe may
  // hold its next bytes back for as long as its writer likes, and a run
  // that its pattern stops must not wait for them.
  bool overlap_;
  PageInput input_;
  ErrorPatternStream& pattern_;
  PageOutput output_;
  RunCounters& counters_;
  std::FILE* warnings_;
  Link link_;
  bool first_link_ = true;
  bool started_ = false;
  std::uint32_t ended_serial_ = 0;
  bool had_word_ = false;    // an audio packet has had its word
  bool open_head_ = false;   // the open packet is the identification header
  bool open_audio_ = false;  // the open packet is an audio packet
  std::size_t held_ = 0;
  std::size_t held_total_ = 0;
  std::int64_t audio_packets_ = 0;
  PagePiece pieces_[OGG_MAX_SEGMENTS];
};

}  // namespace

OggResult erase_ogg_opus(const InputStart& start, unsigned char* first_block, int input_fd,
                         ErrorPatternStream& pattern, LazyOutput& output, RunCounters& counters,
                         std::FILE* warnings, const LoopSettings& settings) noexcept {
  allow_folded_ogg_crc(settings.fast_paths);
  OggOpusLoop loop(start, first_block, input_fd, pattern, output, counters, warnings,
                   settings.fast_paths);
  return loop.run();
}

}  // namespace quarnel

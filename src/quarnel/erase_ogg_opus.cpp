#include "quarnel/erase_ogg_opus.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "formats/ogg_crc.h"
#include "formats/ogg_page.h"
#include "formats/opus_head.h"
#include "formats/opus_packet.h"
#include "io/regular_file.h"
#include "quarnel/ogg_page_input.h"
#include "quarnel/ogg_page_output.h"

namespace quarnel {

namespace {

// The most bytes held of the identification header or of the erased
// packet being read: enough for the longest multistream packet of 255
// streams of 120 ms frames at their largest (about 16 MB), less than that
// of padding. They are held in memory taken as a packet needs it, not in
// a static block, which would count against every run's address space
// (`ulimit -v`), Ogg or not.
constexpr std::size_t HELD_BYTES = std::size_t{16} << 20U;

// A block of memory that grows on demand and is given back at the end.
class HeldBytes {
 public:
  HeldBytes() noexcept = default;
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;
  ~HeldBytes() { std::free(data_); }

  // Grows the block to `size` bytes, keeping what it holds; false when
  // the memory cannot be had, the block as it was.
  bool reserve(std::size_t size) noexcept {
    void* grown = std::realloc(data_, size);
    if (grown == nullptr) {
      return false;
    }
    data_ = static_cast<unsigned char*>(grown);
    capacity_ = size;
    return true;
  }

  [[nodiscard]] unsigned char* data() noexcept { return data_; }
  [[nodiscard]] const unsigned char* data() const noexcept { return data_; }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }

 private:
  unsigned char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

// A page written again: its header and lacing values, and the
// concealments of the packets it ends.
unsigned char new_header[OGG_HEADER_BYTES + OGG_MAX_SEGMENTS];
unsigned char new_lacing[OGG_MAX_SEGMENTS];
unsigned char concealments[OGG_MAX_SEGMENTS * 255 * OPUS_CONCEALMENT_BYTES];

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
              std::FILE* warnings, const LoopSettings& settings) noexcept
      : input_(start, block, input_fd,
               settings.fast_paths && io::is_regular_file(input_fd) &&
                   io::is_regular_file(pattern.fd()),
               settings.fast_paths, settings.threads),
        pattern_(pattern),
        output_(output, input_.write_behind(), input_.mapped() || input_.kept()),
        counters_(counters),
        warnings_(warnings),
        words_at_once_(settings.fast_paths) {
    if (input_.kept()) {
      input_.keep_with(output_);
    }
  }

  OggResult run() noexcept {
    for (;;) {
      OggPage page;
      std::int64_t offset = 0;
      const char* reason = "";
      switch (input_.next(page, offset, reason)) {
        case OggPageInput::Next::page:
          break;
        case OggPageInput::Next::end:
          return finish({OggEnd::input_done});
        case OggPageInput::Next::cut:
          return finish({OggEnd::input_done, 0, offset});
        case OggPageInput::Next::failed:
          return finish({OggEnd::input_failed, input_.error()});
        case OggPageInput::Next::shortened:
          return finish({OggEnd::input_shortened});
        case OggPageInput::Next::damaged:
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
      return output_result(failed);
    }
    return result;
  }

  // A write from a mapped input fails with EFAULT only where the file was
  // shortened under it: the bytes it referred to are gone.
  OggResult output_result(int failed) const noexcept {
    if (failed < 0) {
      return {OggEnd::output_not_created};
    }
    return failed == EFAULT && input_.mapped() ? OggResult{OggEnd::input_shortened}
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
    std::size_t kept = size < room ? size : room;
    if (held_ + kept > held_packet_.capacity()) {
      // Memory that cannot be had leaves the packet held short, as one
      // longer than HELD_BYTES is: it cannot be concealed, and says so.
      std::size_t wanted = held_packet_.capacity() * 2;
      wanted = wanted < held_ + kept ? held_ + kept : wanted;
      wanted = wanted > HELD_BYTES ? HELD_BYTES : wanted;
      if (!held_packet_.reserve(wanted)) {
        kept = held_packet_.capacity() - held_;
      }
    }
    if (kept != 0) {
      std::memcpy(held_packet_.data() + held_, data, kept);
    }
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
      if (held_ == 0) {
        return false;  // no memory was had for it
      }
      const unsigned char toc = held_packet_.data()[0];
      unsigned frames = (toc & 3U) == 0 ? 1 : 2;
      if ((toc & 3U) == 3) {
        if (held_ < 2) {
          return false;
        }
        frames = held_packet_.data()[1] & 0x3FU;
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
    size = conceal_opus_multistream(held_packet_.data(), held_, link_.streams, out);
    return size != 0;
  }

  // Takes the pattern word of an audio packet that begins: true when it
  // says erased. Creates the output once the first word is had.
  OggResult take_word(bool& erased) noexcept {
    const PatternRead next = pattern_.next_word();
    if (next.rewound) [[unlikely]] {
      // The pages before the wrap reach the output before its warning.
      if (const int failed = output_.flush()) {
        return output_result(failed);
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

  // The words of the audio packets that begin on `page`, when they can be
  // taken together: all read already (no refill, no wrap, no failure
  // between them), each received or erased, the output created, and no
  // header packet open or beginning. Null otherwise: the packets then take
  // their words one at a time. `all_received` tells whether no word says
  // erased.
  const unsigned char* words_of_page(const OggPage& page, std::size_t& begins,
                                     bool& all_received) const noexcept {
    if (!words_at_once_ || !had_word_ || !output_.created() || link_.packets < 2 || open_head_ ||
        (link_.open && !open_audio_)) {
      return nullptr;
    }
    begins = 0;
    bool open = link_.open;
    for (std::size_t i = 0; i < page.segments; ++i) {
      begins += open ? 0 : 1;
      open = page.lacing[i] == 255;
    }
    if (pattern_.ready_words() < begins) {
      return nullptr;
    }
    const unsigned char* const words = pattern_.ready_data();
    all_received = true;
    for (std::size_t k = 0; k < begins; ++k) {
      const std::uint16_t word = load_word(words + k * WORD_BYTES);
      if (word != PATTERN_GOOD_FRAME) {
        if (word != PATTERN_ERASED_FRAME) {
          return nullptr;
        }
        all_received = false;
      }
    }
    return words;
  }

  OggResult handle_page(const OggPage& page, std::int64_t offset) noexcept {
    if (const OggResult placed = place_page(page, offset); placed.end != OggEnd::input_done) {
      return placed;
    }
    if (((page.fields.flags & OGG_CONTINUED) != 0) != link_.open) {
      return {OggEnd::damaged_page, 0, offset, 0,
              "its continued-packet flag disagrees with the page before"};
    }
    std::size_t page_begins = 0;
    bool all_received = false;
    const unsigned char* const page_words = words_of_page(page, page_begins, all_received);
    if (page_words != nullptr && all_received && !link_.open_erased) {
      // Every packet on the page is received: the page is copied whole,
      // and the packets that end on it are counted, as one at a time.
      pattern_.take(page_begins);
      audio_packets_ += static_cast<std::int64_t>(page_begins);
      link_.packets += static_cast<std::int64_t>(page_begins);
      for (std::size_t i = 0; i < page.segments; ++i) {
        counters_.processed_frames += page.lacing[i] < 255 ? 1 : 0;
      }
      if (page.segments > 0) {
        link_.open = page.lacing[page.segments - 1] == 255;
        open_audio_ = open_audio_ || page_begins > 0;
      }
      if (const int failed = output_.keep(page.bytes, page.size)) {
        return output_result(failed);
      }
      end_of_page(page);
      return {OggEnd::input_done};
    }
    std::size_t word_of_page = 0;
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
          if (page_words != nullptr) {
            link_.open_erased =
                load_word(page_words + word_of_page++ * WORD_BYTES) == PATTERN_ERASED_FRAME;
          } else if (const OggResult taken = take_word(link_.open_erased);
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
        const OpusHead head = read_opus_head(held_packet_.data(), held_total_ > held_ ? 0 : held_);
        if (!head.valid) {
          return not_opus(offset);
        }
        link_.streams = head.streams;
        open_head_ = false;
      } else if (open_audio_) {
        ++counters_.processed_frames;
      }
    }
    if (page_words != nullptr) {
      pattern_.take(page_begins);
    }
    if (rebuild) {
      if (const OggResult written = write_rebuilt(page, pieces, continues_received, offset);
          written.end != OggEnd::input_done) {
        return written;
      }
    } else if (const int failed = output_.keep(page.bytes, page.size)) {
      return output_result(failed);
    }
    end_of_page(page);
    return {OggEnd::input_done};
  }

  // The last page of its stream ends the link.
  void end_of_page(const OggPage& page) noexcept {
    if ((page.fields.flags & OGG_LAST_PAGE) != 0) {
      link_.active = false;
      ended_serial_ = link_.serial;
    }
  }

  OggResult write_rebuilt(const OggPage& page, std::size_t pieces, bool continues_received,
                          std::int64_t offset) noexcept {
    std::size_t segments = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
      const PagePiece& piece = pieces_[i];
      if (piece.what == Piece::drop) {
        continue;
      }
      const std::size_t count = piece.what == Piece::copy ? piece.segments : piece.bytes / 255 + 1;
      if (segments + count > OGG_MAX_SEGMENTS) {
        return {OggEnd::page_overflow, 0, offset};
      }
      if (piece.what == Piece::copy && count == 1) {
        // Most packets take one segment: no call for one byte.
        new_lacing[segments] = page.lacing[piece.first_segment];
      } else if (piece.what == Piece::copy) {
        std::memcpy(new_lacing + segments, page.lacing + piece.first_segment, count);
      } else {
        std::memset(new_lacing + segments, 255, count - 1);
        new_lacing[segments + count - 1] = static_cast<unsigned char>(piece.bytes % 255);
      }
      segments += count;
    }
    OggPageFields fields = page.fields;
    fields.flags = static_cast<unsigned char>((fields.flags & ~OGG_CONTINUED) |
                                              (continues_received ? OGG_CONTINUED : 0));
    // The CRC is carried over the header and the pieces where they lie, so
    // that the received packets are kept in place, not copied: the runs of
    // them, each as long as it goes on in the page. Then the header goes
    // out, and after it the runs and concealments.
    const std::size_t header_size = OGG_HEADER_BYTES + segments;
    write_ogg_page_header(fields, new_lacing, segments, new_header);
    std::size_t runs = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
      const PagePiece& piece = pieces_[i];
      if (piece.what == Piece::drop) {
        continue;
      }
      PagePiece& last = pieces_[runs == 0 ? 0 : runs - 1];
      if (runs > 0 && piece.what == Piece::copy && last.what == Piece::copy &&
          last.data + last.bytes == piece.data) {
        last.bytes += piece.bytes;
      } else {
        pieces_[runs++] = piece;
      }
    }
    std::uint32_t crc = ogg_crc(0, new_header, header_size);
    for (std::size_t i = 0; i < runs; ++i) {
      crc = ogg_crc(crc, pieces_[i].data, pieces_[i].bytes);
    }
    store_ogg_page_crc(new_header, crc);
    if (const int failed = output_.add(new_header, header_size)) {
      return output_result(failed);
    }
    for (std::size_t i = 0; i < runs; ++i) {
      const PagePiece& run = pieces_[i];
      if (const int failed = run.what == Piece::copy ? output_.keep(run.data, run.bytes)
                                                     : output_.add(run.data, run.bytes)) {
        return output_result(failed);
      }
    }
    return {OggEnd::input_done};
  }

  // The stages overlap only when both inputs are regular files: a pipe may
  // hold its next bytes back for as long as its writer likes, and a run
  // that its pattern stops must not wait for them. The output is written
  // behind when the input is read ahead, or mapped.
  OggPageInput input_;
  ErrorPatternStream& pattern_;
  OggPageOutput output_;
  RunCounters& counters_;
  std::FILE* warnings_;
  Link link_;
  bool first_link_ = true;
  bool started_ = false;
  std::uint32_t ended_serial_ = 0;
  bool words_at_once_;       // a page's words may be taken together (the fast path)
  bool had_word_ = false;    // an audio packet has had its word
  bool open_head_ = false;   // the open packet is the identification header
  bool open_audio_ = false;  // the open packet is an audio packet
  HeldBytes held_packet_;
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
  OggOpusLoop loop(start, first_block, input_fd, pattern, output, counters, warnings, settings);
  return loop.run();
}

}  // namespace quarnel

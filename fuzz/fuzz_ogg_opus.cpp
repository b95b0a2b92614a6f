// The Ogg Opus run on files built from arbitrary bytes, against a model of
// them packet by packet: the packets and the page layout the bytes choose,
// laid out and concealed by the tests' own builder (tests/support), then
// damaged where the bytes say.
//
// Input layout: byte 0 the number of audio packets (mod 64); byte 1 the
// number of page layout values (mod 4, plus 1), then those values, the
// segments a page may hold (0 meaning 255); a byte giving the number of
// pattern words, then one byte each (mod 8: 0 an invalid word, odd erased,
// else received); two bytes a packet (its kind and size); then the
// damage: a byte (mod 3: none, the file cut at the offset of the next two
// bytes, or a body byte of the page the next byte names flipped). Each
// input runs with the fast paths and without them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "memory_file.h"
#include "quarnel/erase_frames.h"
#include "quarnel/erase_ogg_opus.h"
#include "quarnel/error_pattern_stream.h"
#include "support/ogg_opus_file.h"
#include "support/text_capture.h"

namespace {

using quarnel::OggEnd;
using quarnel::test::Bytes;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  unsigned next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A packet of the kind and size the bytes give: an empty one, one of each
// frame count, or a code 3 packet with padding.
quarnel::test::OggAudioPacket make_packet(unsigned kind, unsigned size, std::uint32_t seed) {
  const unsigned config = kind % 32;
  if (kind % 11 == 0) {
    return {"", ""};
  }
  const unsigned frames = config >= 16 ? 1 + kind / 32 % 4 : 1 + kind / 32 % 2;
  quarnel::test::OggAudioPacket packet =
      quarnel::test::opus_packet(config, frames, size * 3 % 700 / frames, seed, kind % 3 == 0);
  if (kind % 7 == 0 && frames > 1) {
    // Code 3 with padding: the count byte's bit 6 and a padding length.
    const auto toc = static_cast<unsigned char>(packet.bytes[0]);
    Bytes padded(1, static_cast<char>(toc | 3U));
    padded += static_cast<char>(0x40U | frames);
    padded += static_cast<char>(size % 200);
    const std::size_t frame_bytes = frames == 2 ? packet.bytes.size() - 1 : packet.bytes.size() - 2;
    padded += packet.bytes.substr(packet.bytes.size() - frame_bytes);
    padded += Bytes(size % 200, '\0');
    packet.bytes = padded;
  }
  return packet;
}

class MemoryOutput final : public quarnel::LazyOutput {
 public:
  explicit MemoryOutput(int fd) : fd_(fd) {}
  int create() noexcept override {
    created_ = true;
    return fd_;
  }
  [[nodiscard]] bool created() const { return created_; }

 private:
  int fd_;
  bool created_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader reader(data, size);
  const std::size_t packets = reader.next() % 64;
  quarnel::test::OggOpusStream stream;
  stream.id_header = quarnel::test::opus_head(2);
  stream.comment_header = quarnel::test::opus_tags();
  stream.page_segments.clear();
  for (unsigned n = reader.next() % 4 + 1; n > 0; --n) {
    const unsigned limit = reader.next();
    stream.page_segments.push_back(limit == 0 ? 255 : limit);
  }
  const std::size_t words = reader.next() % 40;
  std::vector<unsigned> kinds(words);
  Bytes pattern;
  for (unsigned& kind : kinds) {
    const unsigned value = reader.next() % 8;
    kind = value == 0 ? 2 : value % 2;  // 2 invalid, 1 erased, 0 received
    pattern += kind == 2 ? "\x34\x12" : kind == 1 ? "\x20\x6B" : "\x21\x6B";
  }
  for (std::size_t i = 0; i < packets; ++i) {
    const unsigned kind = reader.next();
    stream.packets.push_back(make_packet(kind, reader.next(), static_cast<std::uint32_t>(i)));
  }
  const unsigned damage = reader.next() % 3;
  const unsigned where = reader.next() | (reader.next() << 8U);

  const quarnel::test::OggBuilt clean = quarnel::test::build_ogg_opus(stream);
  const std::size_t pages = clean.page_offsets.size();
  // The model: the page the run stops at, and why.
  OggEnd end = OggEnd::input_done;
  std::size_t stop = pages;  // pages written
  std::int64_t cut = -1;
  Bytes input = clean.bytes;
  if (damage == 1 && where < input.size()) {
    input.resize(where);
    for (std::size_t p = 0; p < pages; ++p) {
      if (clean.page_offsets[p] < where && (p + 1 == pages || clean.page_offsets[p + 1] > where)) {
        stop = p;
        cut = static_cast<std::int64_t>(clean.page_offsets[p]);
      } else if (clean.page_offsets[p] == where) {
        stop = p;
      }
    }
  } else if (damage == 2) {
    const std::size_t page = where % pages;
    const std::size_t end_of_page = page + 1 < pages ? clean.page_offsets[page + 1] : input.size();
    const std::size_t body = end_of_page - 1;
    const std::size_t lacing_end = clean.page_offsets[page] + 27 +
                                   static_cast<unsigned char>(input[clean.page_offsets[page] + 26]);
    if (body >= lacing_end) {
      input[body] = static_cast<char>(input[body] ^ 0x5A);
      stop = page;
      end = OggEnd::damaged_page;
    }
  }
  if (input.size() < 4) {
    return 0;  // not told as Ogg
  }
  // Words by the packets' starts: the first invalid one, or a pattern
  // with none, stops the run at the page where its packet begins.
  std::vector<bool> erased(packets);
  std::size_t begun = stop == 0 ? 0 : clean.packets_begun[stop - 1];
  std::size_t taken = begun;  // words had: the output exists once there is one
  for (std::size_t p = 0; p < stop; ++p) {
    const std::size_t before = p == 0 ? 0 : clean.packets_begun[p - 1];
    for (std::size_t j = before; j < clean.packets_begun[p]; ++j) {
      const unsigned kind = words == 0 ? 3 : kinds[j % words];
      if (kind >= 2) {
        end = kind == 3 ? OggEnd::pattern_failed : OggEnd::invalid_word;
        stop = p;
        cut = -1;
        begun = j + 1;
        taken = j;
        break;
      }
      erased[j] = kind == 1;
    }
    if (stop == p) {
      break;
    }
  }
  const quarnel::test::OggBuilt expected = quarnel::test::build_ogg_opus(stream, erased);
  const Bytes expected_output =
      taken == 0 && end != OggEnd::input_done
          ? ""
          : expected.bytes.substr(
                0, stop < pages ? expected.page_offsets[stop] : expected.bytes.size());
  const std::int64_t wraps = words == 0
                                 ? (begun > 0 ? 1 : 0)
                                 : (begun > 0 ? static_cast<std::int64_t>((begun - 1) / words) : 0);

  static quarnel::fuzzing::MemoryFile in_file;
  static quarnel::fuzzing::MemoryFile pattern_file;
  static quarnel::fuzzing::MemoryFile out_file;
  std::string expected_warnings;
  for (std::int64_t i = 0; i < wraps; ++i) {
    expected_warnings += quarnel::PATTERN_WRAP_WARNING;
  }
  // Both ways: the stages overlapping and the CRC folded, and without the
  // fast paths.
  for (const bool fast_paths : {true, false}) {
    quarnel::test::TextCapture warnings;
    const int input_fd = in_file.reset(input);
    quarnel::ErrorPatternStream pattern_stream(pattern_file.reset(pattern));
    MemoryOutput output(out_file.reset(""));
    quarnel::RunCounters counters;
    const quarnel::InputStart start = quarnel::read_input_start(input_fd);
    if (start.magic != quarnel::StorageMagic::ogg) {
      std::abort();
    }
    const quarnel::OggResult result = quarnel::erase_ogg_opus(
        start, quarnel::input_block(), input_fd, pattern_stream, output, counters,
        warnings.stream(),
        quarnel::LoopSettings{.fast_paths = fast_paths,
                              .threads = fast_paths ? quarnel::io::BackgroundThreads::always
                                                    : quarnel::io::BackgroundThreads::never});

    bool right = result.end == end && out_file.contents() == expected_output &&
                 warnings.text() == expected_warnings && pattern_stream.wrap_count() == wraps;
    if (end == OggEnd::input_done) {
      std::int64_t distorted = 0;
      const std::size_t ended = stop == 0 ? 0 : clean.packets_ended[stop - 1];
      for (std::size_t j = 0; j < ended; ++j) {
        distorted += erased[j] ? 1 : 0;
      }
      right = right && result.offset == cut &&
              counters.processed_frames == static_cast<std::int64_t>(ended) &&
              counters.distorted_frames == distorted && output.created();
    } else if (end == OggEnd::damaged_page) {
      right = right && result.offset == static_cast<std::int64_t>(clean.page_offsets[stop]);
    }
    if (!right) {
      std::fprintf(stderr,
                   "fast paths %d\n"
                   "model: end %d, %zu bytes written, cut %lld, wraps %lld\n"
                   "run:   end %d, %zu bytes written, offset %lld, wraps %lld, %lld processed\n",
                   fast_paths ? 1 : 0, static_cast<int>(end), expected_output.size(),
                   static_cast<long long>(cut), static_cast<long long>(wraps),
                   static_cast<int>(result.end), out_file.contents().size(),
                   static_cast<long long>(result.offset),
                   static_cast<long long>(pattern_stream.wrap_count()),
                   static_cast<long long>(counters.processed_frames));
      std::abort();
    }
  }
  return 0;
}

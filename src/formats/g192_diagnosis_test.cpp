// Reading g192 as quarnel does, and what a file it refuses looks like.

#include "formats/g192_diagnosis.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "formats/pattern_reader.h"
#include "support/test_files.h"

namespace quarnel {
namespace {

using test::Bytes;
using test::pattern_bytes;

struct G192Read {
  std::uint64_t frames = 0;  // read before the end or the first invalid word
  std::uint64_t erased = 0;
  PatternReader::Status end = PatternReader::Status::frame;
  std::optional<G192Cause> cause;  // none: valid
};

// Reads as the subcommands do: in blocks of `block` frames, at most `limit`.
G192Read read_g192(const Bytes& bytes, std::size_t block = 4096, std::uint64_t limit = UINT64_MAX) {
  test::TempDir dir;
  const int fd = ::open(dir.write("p", bytes).c_str(), O_RDONLY);
  PatternReader reader(fd, PatternFormat::g192);
  G192Read result;
  std::vector<unsigned char> erased(block);
  while (result.end == PatternReader::Status::frame && reader.frames() < limit) {
    const std::size_t count = reader.read(
        erased.data(),
        static_cast<std::size_t>(std::min<std::uint64_t>(block, limit - reader.frames())),
        result.end);
    for (std::size_t i = 0; i < count; ++i) {
      result.erased += erased[i];
    }
  }
  result.frames = reader.frames();
  if (result.end == PatternReader::Status::invalid) {
    result.cause = reader.diagnose_g192(limit);
  }
  ::close(fd);
  return result;
}

// The first 250-word frame of a bitstream: its type, then bit words of
// `even` and `odd` in turn, then its last five words.
Bytes bitstream_frame(std::uint16_t type, std::uint16_t even, std::uint16_t odd) {
  std::vector<std::uint16_t> words{type};
  for (int i = 0; i < 244; ++i) {
    words.push_back(i % 2 == 0 ? even : odd);
  }
  words.insert(words.end(), 5, 0x1234);
  return pattern_bytes(words);
}

TEST(G192Diagnosis, TellsWhatAnInvalidFileLooksLike) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<G192Cause> cause;
    std::uint64_t frames;  // valid frames before the end or the first invalid word
  };
  const std::vector<Case> cases = {
      {"valid", pattern_bytes({0x6B21, 0x6B20}), std::nullopt, 2},
      {"valid with odd byte", pattern_bytes({0x6B21}) + "\x07", std::nullopt, 1},
      {"big-endian", Bytes("\x6B\x21\x6B\x20\x6B\x21", 6), G192Cause::big_endian, 0},
      {"bytes", Bytes("\x21\x21\x20\x21\x21", 5), G192Cause::byte_oriented, 0},
      // The odd last byte is looked at too: 0x7F is no pattern byte.
      {"bytes but the last", Bytes("\x21\x20\x21\x21\x7f", 5), G192Cause::unknown, 0},
      {"text", Bytes("# c\r\n..X.\n"), G192Cause::text, 0},
      {"text, every frame erased", Bytes("XXXX\n"), G192Cause::text, 0},
      {"text ending in a bad character", Bytes("..X.\n?"), G192Cause::unknown, 0},
      {"spaces only, no text frame", Bytes("  \n "), G192Cause::unknown, 0},
      {"comment only", Bytes("# c\n"), G192Cause::unknown, 0},
      {"soft bits alone", pattern_bytes({0x007F, 0x0081, 0x007F}), G192Cause::bit_error_pattern, 0},
      {"bit errors", pattern_bytes({0x6B21, 0x0004, 0x007F, 0x0081, 0x007F, 0x0081}),
       G192Cause::bit_error_pattern, 1},
      // The least of soft bits each kind of file may hold.
      {"bit errors, half soft bits", pattern_bytes({0x6B21, 0x0002, 0x007F, 0x0081}),
       G192Cause::bit_error_pattern, 1},
      {"soft bits, nine in ten",
       pattern_bytes(
           {0x007F, 0x0081, 0x007F, 0x0081, 0x007F, 0x0081, 0x007F, 0x0081, 0x007F, 0x1234}),
       G192Cause::bit_error_pattern, 0},
      {"valid start, garbage later", pattern_bytes({0x6B21, 0x6B20, 0x1234, 0x6B21}),
       G192Cause::unknown, 2},
      // Files that are no pattern, told by their first bytes; only there.
      {"AMR storage", Bytes("#!AMR\n\x3C\x55"), G192Cause::amr_storage, 0},
      {"AMR-WB multi-channel", Bytes("#!AMR-WB_MC1.0\n\0\0\0\x01", 19), G192Cause::amr_wb_storage,
       0},
      {"WAV", Bytes("RIFF\x24\0\0\0WAVE", 12), G192Cause::wav, 0},
      {"RIFF of another kind", Bytes("RIFF\x24\0\0\0AVI ", 12), G192Cause::unknown, 0},
      {"pcapng written big-endian", Bytes("\x0A\x0D\x0D\x0A\0\0\0\x1C\x1A\x2B\x3C\x4D", 12),
       G192Cause::pcapng, 0},
      {"pcapng without its byte-order magic", Bytes("\x0A\x0D\x0D\x0A\x1C\0\0\0\0\0\0\0", 12),
       G192Cause::unknown, 0},
      // A bitstream is told by its first frame's bit words, 0 or 1.
      {"bitstream", bitstream_frame(2, 0, 1), G192Cause::bitstream, 0},
      {"bitstream of frame type 0", bitstream_frame(0, 0, 1), G192Cause::bitstream, 0},
      {"an erased first frame", bitstream_frame(3, 0, 0), G192Cause::bitstream, 0},
      {"a bit word of 2", bitstream_frame(2, 2, 1), G192Cause::unknown, 0},
      {"a frame cut short", bitstream_frame(2, 0, 1).substr(0, 400), G192Cause::unknown, 0},
      {"zeros", Bytes(500, '\0'), G192Cause::unknown, 0},
      {"a magic after a valid word", pattern_bytes({0x6B21}) + "OggS", G192Cause::unknown, 1},
      // Its first word rules out the swapped form, whatever follows.
      {"valid start, swapped words later", pattern_bytes({0x6B21, 0x216B, 0x206B}),
       G192Cause::unknown, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const G192Read result = read_g192(c.bytes);
    EXPECT_EQ(result.cause, c.cause);
    EXPECT_EQ(result.frames, c.frames);
  }
}

// The words are decoded a chunk and a read buffer at a time: an invalid
// word is found wherever it falls, and so are the frames before it.
TEST(G192Diagnosis, FindsTheFirstInvalidWordWhereverItFalls) {
  constexpr std::size_t WORDS = 3 * io::BufferedReader::CAPACITY / 2 + 77;
  const auto erased_at = [](std::size_t i) { return (i * 2654435761U) % 13 < 2; };
  for (const std::size_t at :
       {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{65},
        io::BufferedReader::CAPACITY / 2 - 1, io::BufferedReader::CAPACITY / 2, WORDS - 1}) {
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      SCOPED_TRACE(::testing::Message() << "invalid word " << at << ", blocks of " << block);
      std::vector<std::uint16_t> words(WORDS);
      std::uint64_t erased_before = 0;
      for (std::size_t i = 0; i < WORDS; ++i) {
        words[i] = erased_at(i) ? test::ERASED : test::GOOD;
        erased_before += i < at && erased_at(i) ? 1U : 0U;
      }
      words[at] = 0x6A21;  // one bit away from a good frame
      const G192Read result = read_g192(pattern_bytes(words), block);
      EXPECT_EQ(result.end, PatternReader::Status::invalid);
      EXPECT_EQ(result.frames, at);
      EXPECT_EQ(result.erased, erased_before);
      EXPECT_EQ(result.cause, G192Cause::unknown);
    }
  }
}

// With a limit, the read and the diagnosis both stop at it.
TEST(G192Diagnosis, StopsAtTheLimit) {
  const Bytes soft_then_garbage =
      pattern_bytes({0x007F, 0x0081, 0x007F, 0x0081, 0x1234, 0x1234, 0x1234, 0x1234});
  EXPECT_EQ(read_g192(soft_then_garbage).cause, G192Cause::unknown);
  EXPECT_EQ(read_g192(soft_then_garbage, 4096, 4).cause, G192Cause::bit_error_pattern);
  const Bytes valid_then_garbage = pattern_bytes({0x6B21, 0x6B20, 0x6B21, 0x1234});
  const G192Read cut = read_g192(valid_then_garbage, 4096, 3);
  EXPECT_EQ(cut.end, PatternReader::Status::frame);
  EXPECT_EQ(cut.frames, 3U);
  EXPECT_EQ(cut.erased, 1U);
  // The odd last byte lies beyond the limit too.
  EXPECT_EQ(read_g192(Bytes("\x21\x21\x20\x21\x7f", 5), 4096, 2).cause, G192Cause::byte_oriented);
}

// Any bit but the lowest away from a frame word makes a word invalid, in
// either byte order, and the check of whole chunks finds it too.
TEST(G192Diagnosis, EveryBitButTheLowestMakesAWordInvalid) {
  for (const PatternFormat format : {PatternFormat::g192, PatternFormat::g192_be}) {
    for (unsigned bit = 1; bit < 16; ++bit) {
      SCOPED_TRACE(::testing::Message() << pattern_format_name(format) << ", bit " << bit);
      std::vector<std::uint16_t> words(100, test::GOOD);
      words[70] = static_cast<std::uint16_t>(test::GOOD ^ (1U << bit));
      Bytes bytes = pattern_bytes(words);
      if (format == PatternFormat::g192_be) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
          std::swap(bytes[i], bytes[i + 1]);
        }
      }
      test::TempDir dir;
      const int fd = ::open(dir.write("p", bytes).c_str(), O_RDONLY);
      PatternReader reader(fd, format);
      std::vector<unsigned char> erased(4096);
      PatternReader::Status status = PatternReader::Status::frame;
      EXPECT_EQ(reader.read(erased.data(), erased.size(), status), 70U);
      EXPECT_EQ(status, PatternReader::Status::invalid);
      EXPECT_EQ(reader.invalid_value(), words[70]);
      ::close(fd);
    }
  }
}

}  // namespace
}  // namespace quarnel

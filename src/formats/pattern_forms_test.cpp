// The five pattern forms: exact bytes written, and read back frame for frame.

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/pattern_reader.h"
#include "formats/pattern_writer.h"
#include "support/test_files.h"

namespace quarnel {
namespace {

using test::Bytes;

// 'X' is an erased frame and every other character a good one, so ".X" gives {false, true}.
std::vector<bool> frames_of(const std::string& text) {
  std::vector<bool> frames;
  for (const char c : text) {
    frames.push_back(c == 'X');
  }
  return frames;
}

Bytes write_pattern(PatternFormat format, const std::vector<bool>& frames) {
  test::TempDir dir;
  const int fd = ::open(dir.path("p").c_str(), O_WRONLY | O_CREAT, 0600);
  {
    // The inner block ends the writer's life before its descriptor is closed.
    PatternWriter writer(fd, format);
    for (const bool erased : frames) {
      writer.put(erased);
    }
    EXPECT_EQ(writer.finish(), 0);
  }
  ::close(fd);
  return dir.read("p");
}

struct ReadBack {
  std::vector<bool> frames;
  PatternReader::Status end;
  std::uint32_t invalid_value;
};

// Reads frame by frame until the status is something other than `frame`, so `end` says why the
// pattern stopped and `frames` holds just what came before.
ReadBack read_back(PatternFormat format, const Bytes& bytes) {
  test::TempDir dir;
  const int fd = ::open(dir.write("p", bytes).c_str(), O_RDONLY);
  PatternReader reader(fd, format);
  ReadBack result{};
  bool erased = false;
  while ((result.end = reader.next(erased)) == PatternReader::Status::frame) {
    result.frames.push_back(erased);
  }
  // Has a meaning only when `end` is invalid; otherwise it is still 0.
  result.invalid_value = reader.invalid_value();
  ::close(fd);
  return result;
}

struct Golden {
  PatternFormat format;
  Bytes bytes;
};

// Nine frames, one more than a compact byte holds, with frames 1, 2 and 8 erased, counting from 0.
// In the compact form that is 2 + 4 = 0x06, then frame 8 in the lowest bit of a second byte, 0x01.
const std::string SAMPLE = ".XX.....X";

TEST(PatternForms, WriteTheDocumentedBytes) {
  const std::vector<Golden> goldens = {
      {PatternFormat::g192,
       Bytes("\x21\x6B\x20\x6B\x20\x6B\x21\x6B\x21\x6B\x21\x6B\x21\x6B\x21\x6B\x20\x6B", 18)},
      {PatternFormat::g192_be,
       Bytes("\x6B\x21\x6B\x20\x6B\x20\x6B\x21\x6B\x21\x6B\x21\x6B\x21\x6B\x21\x6B\x20", 18)},
      {PatternFormat::byte, Bytes("\x21\x20\x20\x21\x21\x21\x21\x21\x20", 9)},
      {PatternFormat::compact, Bytes("\x06\x01", 2)},
      {PatternFormat::text, ".XX.....X\n"},
  };
  for (const Golden& g : goldens) {
    EXPECT_EQ(write_pattern(g.format, frames_of(SAMPLE)), g.bytes) << pattern_format_name(g.format);
  }
}

TEST(PatternForms, ReadBackWhatTheyWrite) {
  std::vector<bool> frames;
  for (std::size_t i = 0; i < 40000; ++i) {
    // The first term spreads erasures thinly; the second adds bursts of 50 frames, one in every
    // 550, the first at frames 150 to 199.
    frames.push_back((i * 2654435761U) % 97 < 9 || (i / 50) % 11 == 3);
  }
  for (const PatternFormat format :
       {PatternFormat::g192, PatternFormat::g192_be, PatternFormat::byte, PatternFormat::compact,
        PatternFormat::text}) {
    const ReadBack back = read_back(format, write_pattern(format, frames));
    EXPECT_EQ(back.end, PatternReader::Status::end) << pattern_format_name(format);
    EXPECT_EQ(back.frames, frames) << pattern_format_name(format);  // 40000 is a multiple of 8
  }
}

TEST(PatternForms, TextIsEightyFramesToALine) {
  // 161 is 2 * 80 + 1, so a third line holds a single frame and still ends in a newline. An empty
  // pattern gets no newline at all.
  const Bytes text = write_pattern(PatternFormat::text, std::vector<bool>(161, false));
  EXPECT_EQ(text, std::string(80, '.') + "\n" + std::string(80, '.') + "\n.\n");
  EXPECT_EQ(write_pattern(PatternFormat::text, {}), "");
}

TEST(PatternForms, CompactPadsTheLastByteWithReceivedFrames) {
  // Frames 0, 1 and 3 give 1 + 2 + 8 = 0x0B. The form does not store its length, so the four
  // padding bits come back as good frames.
  const Bytes bytes = write_pattern(PatternFormat::compact, frames_of("XX.X"));
  EXPECT_EQ(bytes, Bytes("\x0B", 1));
  EXPECT_EQ(read_back(PatternFormat::compact, bytes).frames, frames_of("XX.X...."));
}

TEST(PatternForms, TextReadingSkipsLayoutAndComments) {
  // 'x' and '1' read as erased and '0' as good, so the second line gives .XX.X and the last one
  // ..X before its '#'. That '#' follows frames on its own line, where it is an invalid character
  // and ends the read.
  const ReadBack back =
      read_back(PatternFormat::text,
                "# made by hand\n.X x\t01\r\n  # indented comment\n\n..X# not a comment start\n");
  EXPECT_EQ(back.end, PatternReader::Status::invalid);
  EXPECT_EQ(back.invalid_value, '#');
  EXPECT_EQ(back.frames, frames_of(".XX.X..X"));
}

TEST(PatternForms, InvalidValuesStopAtTheirFrame) {
  struct Case {
    PatternFormat format;
    Bytes bytes;
    std::size_t frames_before;
    std::uint32_t value;
  };
  // The value is reported in the byte order of the form: bytes 6B 21 read as g192 are 0x216B. The
  // compact form has no case, as each of its byte values is valid.
  const std::vector<Case> cases = {
      {PatternFormat::g192, Bytes("\x21\x6B\x6B\x21", 4), 1, 0x216B},
      {PatternFormat::g192_be, Bytes("\x6B\x20\x20\x6B", 4), 1, 0x206B},
      {PatternFormat::byte, Bytes("\x21\x20\x22", 3), 2, 0x22},
      {PatternFormat::text, "..X?", 3, '?'},
  };
  for (const Case& c : cases) {
    const ReadBack back = read_back(c.format, c.bytes);
    EXPECT_EQ(back.end, PatternReader::Status::invalid) << pattern_format_name(c.format);
    EXPECT_EQ(back.frames.size(), c.frames_before) << pattern_format_name(c.format);
    EXPECT_EQ(back.invalid_value, c.value) << pattern_format_name(c.format);
  }
}

}  // namespace
}  // namespace quarnel

/*
 * Checks which words classify_pattern_word() accepts and how ErrorPatternStream hands words out:
 * in file order, rewinding only when none is left, and telling a failure before a rewind from one
 * after it. The file tests get their descriptor from the fixture, which closes it once the test's
 * stream is gone. The pipe and directory tests open their own.
 */
#include "quarnel/error_pattern_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace quarnel {
namespace {

using test::Bytes;
using test::pattern_bytes;

TEST(PatternWord, OnlyTheTwoG192FrameWordsAreValid) {
  struct Case {
    std::uint16_t word;
    PatternWord kind;
  };
  // 0x206B and 0x216B are the two valid words with their bytes swapped, so a pattern in the other
  // byte order does not pass.
  for (const Case& c : {Case{0x6B20, PatternWord::erased}, Case{0x6B21, PatternWord::good},
                        Case{0x206B, PatternWord::invalid}, Case{0x216B, PatternWord::invalid},
                        Case{0x6B22, PatternWord::invalid}, Case{0x0000, PatternWord::invalid},
                        Case{0x007F, PatternWord::invalid}, Case{0xFFFF, PatternWord::invalid}}) {
    EXPECT_EQ(classify_pattern_word(c.word), c.kind) << std::hex << c.word;
  }
}

// Keeps a single descriptor to close, so a test calls open_pattern() once.
class ErrorPatternStreamTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  int open_pattern(const Bytes& bytes) {
    fd_ = ::open(dir.write("pat", bytes).c_str(), O_RDONLY);
    return fd_;
  }
  void TearDown() override {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

 private:
  int fd_ = -1;
};

TEST_F(ErrorPatternStreamTest, RewindsOnlyWhenAFrameFindsNoWordLeft) {
  std::vector<std::uint16_t> words;
  for (std::uint16_t i = 0; i < 10; ++i) {
    // Ten distinct values, so each word tells its place: frame 11 must read 0x1000 again.
    words.push_back(static_cast<std::uint16_t>(0x1000 + i));
  }
  ErrorPatternStream stream(open_pattern(pattern_bytes(words)));
  for (int frame = 1; frame <= 25; ++frame) {
    const PatternRead read = stream.next_word();
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.rewound, frame == 11 || frame == 21) << "frame " << frame;
    EXPECT_EQ(read.word, 0x1000 + (frame - 1) % 10) << "frame " << frame;
  }
  EXPECT_EQ(stream.wrap_count(), 2);
}

TEST_F(ErrorPatternStreamTest, WordsAcrossManyBlocksComeInOrder) {
  std::vector<std::uint16_t> words(3 * io::BufferedReader::CAPACITY / 2 + 5);
  for (std::size_t i = 0; i < words.size(); ++i) {
    // 7919 is odd, so the low 16 bits repeat only after 65,536 words, and a shifted or repeated
    // block shows.
    words[i] = static_cast<std::uint16_t>(i * 7919U);
  }
  ErrorPatternStream stream(open_pattern(pattern_bytes(words)));
  for (std::size_t i = 0; i < words.size(); ++i) {
    ASSERT_EQ(stream.next_word().word, words[i]) << "word " << i;
  }
  EXPECT_TRUE(stream.next_word().rewound);
}

TEST_F(ErrorPatternStreamTest, AnOddLastByteIsLikeTheEndOfTheFile) {
  // The low byte comes first: were the spare 0x21 joined to the first byte after the rewind, the
  // second word would be 0x2021.
  ErrorPatternStream stream(open_pattern(pattern_bytes({0x6B20}) + "\x21"));
  for (int frame = 0; frame < 4; ++frame) {
    const PatternRead read = stream.next_word();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.word, 0x6B20);
    EXPECT_EQ(read.rewound, frame > 0);
  }
  EXPECT_EQ(stream.wrap_count(), 3);
}

// The wrap is counted before the second fill fails, hence 1 without a word.
TEST_F(ErrorPatternStreamTest, APatternWithoutAWordFailsAfterRewinding) {
  ErrorPatternStream stream(open_pattern("\x21"));
  const PatternRead read = stream.next_word();
  EXPECT_FALSE(read.ok);
  EXPECT_TRUE(read.rewound);
  EXPECT_EQ(stream.wrap_count(), 1);
}

TEST(ErrorPatternStreamPipe, WordSplitAcrossReadsIsJoined) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "\x21\x6B\x20", 3), 3);
  ErrorPatternStream stream(fds[0]);
  EXPECT_EQ(stream.next_word().word, 0x6B21);
  // Written only after the first word is taken, so the 0x20 left over must be kept until this byte
  // arrives.
  ASSERT_EQ(::write(fds[1], "\x6B", 1), 1);
  ::close(fds[1]);
  const PatternRead split = stream.next_word();
  EXPECT_TRUE(split.ok);
  EXPECT_EQ(split.word, 0x6B20);
  // A pipe cannot start again: the stream fails without a wrap.
  const PatternRead end = stream.next_word();
  EXPECT_FALSE(end.ok);
  EXPECT_FALSE(end.rewound);
  EXPECT_EQ(stream.wrap_count(), 0);
  ::close(fds[0]);
}

TEST(ErrorPatternStreamDirectory, AReadErrorIsNotAnEndToRewindFrom) {
  // On Linux a directory opens but read() fails with EISDIR, so next_word() must stop at the error
  // before trying to rewind.
  const int fd = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ErrorPatternStream stream(fd);
  const PatternRead read = stream.next_word();
  EXPECT_FALSE(read.ok);
  EXPECT_FALSE(read.rewound);
  EXPECT_EQ(stream.wrap_count(), 0);
  ::close(fd);
}

}  // namespace
}  // namespace quarnel

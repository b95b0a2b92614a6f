/*
 * Checks how erasing a frame rewrites its bytes. The erasure tests start from a frame filled with
 * one non-zero value, so a byte that was cleared can be told from one that was left alone; the
 * last test pins down the byte order of frame_word().
 */
#include "formats/bitstream_frame.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace quarnel {
namespace {

BitstreamFrame frame_filled_with(unsigned char value) {
  BitstreamFrame frame{};
  std::fill(std::begin(frame.bytes), std::end(frame.bytes), value);
  return frame;
}

TEST(BitstreamFrame, MarkErasedSetsTypeClearsBitsAndKeepsTrailingWords) {
  BitstreamFrame frame = frame_filled_with(0xA5);
  mark_erased(frame);
  EXPECT_EQ(frame.bytes[0], 0x03);
  EXPECT_EQ(frame.bytes[1], 0x00);
  EXPECT_EQ(frame_word(frame, 0), ERASED_FRAME_TYPE);
  for (std::size_t word = 1; word <= FRAME_BIT_WORDS; ++word) {
    ASSERT_EQ(frame_word(frame, word), 0) << "bit word " << word;
  }
  // The fill value must survive from byte 490 on, so zeroing the whole frame would fail here.
  for (std::size_t byte = 490; byte < FRAME_BYTES; ++byte) {
    ASSERT_EQ(frame.bytes[byte], 0xA5) << "trailing byte " << byte;
  }
}

TEST(BitstreamFrame, MarkingAnErasedFrameAgainChangesNothing) {
  BitstreamFrame frame = frame_filled_with(0x7E);
  mark_erased(frame);
  const BitstreamFrame once = frame;
  mark_erased(frame);
  EXPECT_TRUE(std::equal(std::begin(frame.bytes), std::end(frame.bytes), std::begin(once.bytes)));
}

TEST(BitstreamFrame, WordsAreLeastSignificantByteFirst) {
  BitstreamFrame frame{};
  // Word 1 lies in bytes 2 and 3: 0x34 + (0x12 << 8) = 0x1234.
  frame.bytes[2] = 0x34;
  frame.bytes[3] = 0x12;
  EXPECT_EQ(frame_word(frame, 1), 0x1234);
}

}  // namespace
}  // namespace quarnel

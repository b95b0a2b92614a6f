#include "formats/opus_packet.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/opus_head.h"

namespace quarnel {
namespace {

// TOC bytes of each mode: SILK 20 ms (config 1), hybrid 10 ms (12), CELT
// 2.5 ms (16) and 20 ms (31), stereo where bit 2 is set.
constexpr unsigned char SILK_20 = 1U << 3U;
constexpr unsigned char HYBRID_10 = 12U << 3U;
constexpr unsigned char CELT_2_5 = 16U << 3U;
constexpr unsigned char CELT_20_STEREO = (31U << 3U) | 0x04U;

TEST(OpusPacket, FrameDurationsByConfiguration) {
  EXPECT_EQ(opus_frame_samples(0), 480U);
  EXPECT_EQ(opus_frame_samples(SILK_20), 960U);
  EXPECT_EQ(opus_frame_samples(3U << 3U), 2880U);
  EXPECT_EQ(opus_frame_samples(HYBRID_10), 480U);
  EXPECT_EQ(opus_frame_samples(15U << 3U), 960U);
  EXPECT_EQ(opus_frame_samples(CELT_2_5), 120U);
  EXPECT_EQ(opus_frame_samples(CELT_20_STEREO), 960U);
}

// Packets of every code, whole and self-delimited, valid and not.
TEST(OpusPacket, ShapesOfEveryCode) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    bool self_delimited;
    bool valid;
    unsigned frames;
    std::size_t length;
  };
  const unsigned char c1 = SILK_20 | 1U;
  const unsigned char c2 = SILK_20 | 2U;
  const unsigned char c3 = CELT_2_5 | 3U;
  // Padding of 254 bytes told by two length bytes, 255 (254, and more
  // follows) then 0, after two frames of one byte.
  std::vector<unsigned char> padded = {c3, 0x42, 255, 0, 7, 8};
  padded.resize(padded.size() + 254, 0);
  const std::vector<Case> cases = {
      {"empty", {}, false, false, 0, 0},
      {"toc only", {SILK_20}, false, true, 1, 1},
      {"code 0", {SILK_20, 9, 9, 9}, false, true, 1, 4},
      {"code 1 even", {c1, 1, 2}, false, true, 2, 3},
      {"code 1 odd", {c1, 1, 2, 3}, false, false, 2, 0},
      {"code 2", {c2, 1, 5, 6, 7}, false, true, 2, 5},
      {"code 2 first too long", {c2, 9, 5}, false, false, 2, 0},
      {"code 3 no count", {c3}, false, false, 0, 0},
      {"code 3 zero frames", {c3, 0}, false, false, 0, 0},
      {"code 3 cbr", {c3, 3, 1, 2, 3}, false, true, 3, 5},
      {"code 3 cbr uneven", {c3, 3, 1, 2}, false, false, 3, 0},
      {"code 3 padding", {c3, 0x42, 2, 7, 8, 0, 0}, false, true, 2, 7},
      {"code 3 padding too long", {c3, 0x42, 9, 7, 8}, false, false, 2, 0},
      {"code 3 padding of two length bytes", padded, false, true, 2, padded.size()},
      {"code 3 vbr", {c3, 0x83, 1, 0, 5, 6, 6}, false, true, 3, 7},
      {"code 3 48 frames of 2.5 ms", {c3, 48}, false, true, 48, 2},
      {"code 3 over 120 ms", {c3, 49}, false, false, 49, 0},
      {"code 3 of 60 ms frames, 3 is too many", {(3U << 3U) | 3U, 3}, false, false, 3, 0},
      {"sd code 0", {SILK_20, 2, 5, 6, 99}, true, true, 1, 4},
      {"sd code 0 too long", {SILK_20, 4, 5, 6}, true, false, 1, 0},
      {"sd code 1", {c1, 1, 5, 6, 99}, true, true, 2, 4},
      {"sd code 2", {c2, 1, 2, 5, 6, 7, 99}, true, true, 2, 6},
      {"sd code 3 cbr", {c3, 2, 1, 5, 6, 99}, true, true, 2, 5},
      {"sd code 3 vbr padded", {c3, 0xC2, 1, 1, 0, 5, 0, 99}, true, true, 2, 7},
      {"two-byte length", {SILK_20, 252, 1}, true, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OpusPacketShape shape =
        read_opus_packet(c.bytes.data(), c.bytes.size(), c.self_delimited);
    EXPECT_EQ(shape.valid, c.valid);
    if (c.valid) {
      EXPECT_EQ(shape.frames, c.frames);
      EXPECT_EQ(shape.bytes, c.length);
    }
  }
}

// A concealment packet keeps the configuration and stereo flag, and reads
// back as that many frames of no bytes.
TEST(OpusPacket, ConcealmentKeepsTheDuration) {
  for (const unsigned char toc : {SILK_20, HYBRID_10, CELT_2_5, CELT_20_STEREO}) {
    for (const unsigned frames : {1U, 2U, 3U, 6U}) {
      if (frames * opus_frame_samples(toc) > OPUS_MAX_PACKET_SAMPLES) {
        continue;
      }
      for (const bool self_delimited : {false, true}) {
        unsigned char out[OPUS_CONCEALMENT_BYTES];
        const std::size_t size =
            conceal_opus_packet(static_cast<unsigned char>(toc | 2U), frames, self_delimited, out);
        EXPECT_EQ(size, (frames == 1 ? 1U : 2U) + (self_delimited ? 1U : 0U));
        EXPECT_EQ(out[0] & 0xFCU, toc);
        const OpusPacketShape shape = read_opus_packet(out, size, self_delimited);
        ASSERT_TRUE(shape.valid);
        EXPECT_EQ(shape.frames, frames);
        EXPECT_EQ(shape.bytes, size);
      }
    }
  }
}

// Every stream of a multistream packet is concealed with its own framing;
// streams of different durations, or too few, make no packet.
TEST(OpusPacket, MultistreamConcealment) {
  const std::vector<unsigned char> packet = {SILK_20,     2, 1, 2,  // stream 1, code 0
                                             SILK_20 | 1, 1, 3, 4,  // stream 2, code 1
                                             SILK_20,     7};       // last stream, code 0
  unsigned char out[3 * OPUS_CONCEALMENT_BYTES];
  EXPECT_EQ(conceal_opus_multistream(packet.data(), packet.size(), 3, out), 0U)
      << "the second stream lasts 40 ms, the others 20";
  const std::vector<unsigned char> equal = {SILK_20 | 1U, 1, 1, 2, SILK_20 | 2U, 1, 1, 5, 6,
                                            SILK_20 | 1U, 8, 9};
  const std::size_t size = conceal_opus_multistream(equal.data(), equal.size(), 3, out);
  EXPECT_EQ(std::vector<unsigned char>(out, out + size),
            (std::vector<unsigned char>{SILK_20 | 3U, 2, 0, SILK_20 | 3U, 2, 0, SILK_20 | 3U, 2}));
  EXPECT_EQ(conceal_opus_multistream(equal.data(), equal.size(), 4, out), 0U);
}

TEST(OpusHead, IdentificationHeaders) {
  std::vector<unsigned char> head = {'O',  'p', 'u',  's',  'H', 'e', 'a', 'd', 1, 2,
                                     0x38, 1,   0x80, 0xBB, 0,   0,   0,   0,   0};
  OpusHead read = read_opus_head(head.data(), head.size());
  EXPECT_TRUE(read.valid);
  EXPECT_EQ(read.channels, 2U);
  EXPECT_EQ(read.streams, 1U);
  EXPECT_EQ(read.coupled, 1U);
  EXPECT_FALSE(read_opus_head(head.data(), head.size() - 1).valid);
  head[8] = 16;  // a major version of its own
  EXPECT_FALSE(read_opus_head(head.data(), head.size()).valid);
  head[8] = 1;
  head[9] = 6;
  head[18] = 1;
  EXPECT_FALSE(read_opus_head(head.data(), head.size()).valid) << "no mapping table";
  head.insert(head.end(), {4, 2, 0, 4});
  EXPECT_FALSE(read_opus_head(head.data(), head.size()).valid) << "2 of 6 channels mapped";
  head.resize(19);
  head.insert(head.end(), {4, 2, 0, 4, 1, 2, 3, 5});
  read = read_opus_head(head.data(), head.size());
  EXPECT_TRUE(read.valid);
  EXPECT_EQ(read.streams, 4U);
  EXPECT_EQ(read.coupled, 2U);
  EXPECT_FALSE(begins_opus_head(head.data(), 7));
  // Channel mapping family 0 is mono or stereo; family 1 takes no more
  // coupled streams than streams.
  head[18] = 0;
  head[9] = 3;
  EXPECT_FALSE(read_opus_head(head.data(), head.size()).valid) << "family 0, 3 channels";
  head[18] = 1;
  head[9] = 6;
  head[20] = 5;
  EXPECT_FALSE(read_opus_head(head.data(), head.size()).valid) << "5 coupled of 4 streams";
  head[19] = 200;
  head[20] = 100;
  EXPECT_FALSE(read_opus_head(head.data(), head.size()).valid) << "300 streams and coupled";
}

}  // namespace
}  // namespace quarnel

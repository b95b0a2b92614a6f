// Our Ogg pages and Opus packet shapes against the reference libraries:
// libogg's pages and CRCs, libopus's packet parser and decoder.

#include <ogg/ogg.h>
#include <opus/opus.h>
#include <opus/opus_multistream.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "formats/ogg_page.h"
#include "formats/opus_packet.h"
#include "random/splitmix64.h"

namespace quarnel {
namespace {

// Random packets through libogg's stream: every page it makes reads as
// whole with its own fields, and written again from them is the same
// bytes, CRC and all.
TEST(OggReference, PagesAndCrcsMatchLibogg) {
  SplitMix64 random(7);
  ogg_stream_state stream;
  ASSERT_EQ(ogg_stream_init(&stream, 0x5EED), 0);
  std::vector<unsigned char> packet;
  std::vector<unsigned char> rewritten(OGG_LONGEST_PAGE);
  int pages = 0;
  for (int n = 0; n < 400; ++n) {
    // Mostly short packets, some of many segments, some of a multiple of
    // 255 bytes, some empty.
    const std::uint64_t kind = random.next() % 8;
    const std::size_t size = kind == 0   ? 0
                             : kind == 1 ? 255 * (1 + random.next() % 3)
                             : kind == 2 ? random.next() % 70000
                                         : random.next() % 400;
    packet.resize(size);
    for (unsigned char& byte : packet) {
      byte = static_cast<unsigned char>(random.next());
    }
    ogg_packet op{};
    op.packet = packet.data();
    op.bytes = static_cast<long>(size);
    op.b_o_s = n == 0 ? 1 : 0;
    op.e_o_s = n == 399 ? 1 : 0;
    op.granulepos = n % 5 == 0 ? -1 : 960 * n;
    op.packetno = n;
    ASSERT_EQ(ogg_stream_packetin(&stream, &op), 0);
    ogg_page og;
    while ((n % 3 == 0 ? ogg_stream_flush(&stream, &og) : ogg_stream_pageout(&stream, &og)) != 0) {
      std::vector<unsigned char> page(og.header, og.header + og.header_len);
      page.insert(page.end(), og.body, og.body + og.body_len);
      const OggPageRead read = read_ogg_page(page.data(), page.size());
      ASSERT_EQ(read.status, OggPageStatus::whole);
      EXPECT_EQ(read.page.fields.serial, static_cast<std::uint32_t>(ogg_page_serialno(&og)));
      EXPECT_EQ(read.page.fields.sequence, static_cast<std::uint32_t>(ogg_page_pageno(&og)));
      EXPECT_EQ(read.page.fields.granule, static_cast<std::uint64_t>(ogg_page_granulepos(&og)));
      EXPECT_EQ((read.page.fields.flags & OGG_CONTINUED) != 0, ogg_page_continued(&og) != 0);
      EXPECT_EQ((read.page.fields.flags & OGG_FIRST_PAGE) != 0, ogg_page_bos(&og) != 0);
      EXPECT_EQ((read.page.fields.flags & OGG_LAST_PAGE) != 0, ogg_page_eos(&og) != 0);
      const std::size_t written =
          write_ogg_page(read.page.fields, read.page.lacing, read.page.segments, read.page.body,
                         read.page.body_size, rewritten.data());
      ASSERT_EQ(std::vector<unsigned char>(rewritten.data(), rewritten.data() + written), page);
      ++pages;
    }
  }
  ogg_stream_clear(&stream);
  EXPECT_GT(pages, 100);
}

// Random packets, most of them near-valid: where libopus's parser takes a
// packet, so does ours, with the same frame count and duration, and the
// other way round.
TEST(OpusReference, PacketShapesMatchLibopus) {
  SplitMix64 random(11);
  std::vector<unsigned char> packet;
  int valid = 0;
  for (int n = 0; n < 200000; ++n) {
    packet.resize(random.next() % (n % 10 == 0 ? 3000 : 40));
    for (unsigned char& byte : packet) {
      byte = static_cast<unsigned char>(random.next());
    }
    if (packet.size() >= 2 && random.next() % 2 == 0) {
      packet[1] = static_cast<unsigned char>(packet[1] & 0xC7U);  // few frames, often
    }
    const OpusPacketShape ours = read_opus_packet(packet.data(), packet.size(), false);
    unsigned char toc = 0;
    const unsigned char* frames[48];
    opus_int16 sizes[48];
    const int theirs = opus_packet_parse(packet.data(), static_cast<opus_int32>(packet.size()),
                                         &toc, frames, sizes, nullptr);
    ASSERT_EQ(ours.valid, theirs > 0) << n;
    if (theirs > 0) {
      ++valid;
      EXPECT_EQ(ours.frames, static_cast<unsigned>(theirs));
      EXPECT_EQ(
          static_cast<int>(ours.samples()),
          opus_packet_get_nb_samples(packet.data(), static_cast<opus_int32>(packet.size()), 48000));
    }
  }
  EXPECT_GT(valid, 10000);
}

// libopus decodes a concealment packet to the duration of the packet it
// replaces, for one stream and for a 6-channel multistream of 4 streams.
TEST(OpusReference, ConcealmentDecodesToTheSameDuration) {
  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
  ASSERT_EQ(error, OPUS_OK);
  std::vector<opus_int16> pcm(std::size_t{2} * OPUS_MAX_PACKET_SAMPLES);
  for (const unsigned config : {0U, 3U, 13U, 16U, 31U}) {
    for (const unsigned frames : {1U, 2U, 3U}) {
      const auto toc = static_cast<unsigned char>((config << 3U) | 0x04U);
      if (frames * opus_frame_samples(toc) > OPUS_MAX_PACKET_SAMPLES) {
        continue;
      }
      unsigned char out[OPUS_CONCEALMENT_BYTES];
      const std::size_t size = conceal_opus_packet(toc, frames, false, out);
      EXPECT_EQ(opus_decode(decoder, out, static_cast<opus_int32>(size), pcm.data(),
                            OPUS_MAX_PACKET_SAMPLES, 0),
                static_cast<int>(frames * opus_frame_samples(toc)))
          << config << " " << frames;
    }
  }
  opus_decoder_destroy(decoder);

  const unsigned char mapping[6] = {0, 4, 1, 2, 3, 5};
  OpusMSEncoder* encoder =
      opus_multistream_encoder_create(48000, 6, 4, 2, mapping, OPUS_APPLICATION_AUDIO, &error);
  ASSERT_EQ(error, OPUS_OK);
  OpusMSDecoder* ms_decoder = opus_multistream_decoder_create(48000, 6, 4, 2, mapping, &error);
  ASSERT_EQ(error, OPUS_OK);
  std::vector<opus_int16> input(std::size_t{6} * 960);
  for (std::size_t i = 0; i < input.size(); ++i) {
    input[i] = static_cast<opus_int16>((i * 977) % 20000 - 10000);
  }
  std::vector<unsigned char> packet(8000);
  const int bytes = opus_multistream_encode(encoder, input.data(), 960, packet.data(),
                                            static_cast<opus_int32>(packet.size()));
  ASSERT_GT(bytes, 0);
  unsigned char out[4 * OPUS_CONCEALMENT_BYTES];
  const std::size_t size =
      conceal_opus_multistream(packet.data(), static_cast<std::size_t>(bytes), 4, out);
  ASSERT_GT(size, 0U);
  std::vector<opus_int16> ms_pcm(std::size_t{6} * OPUS_MAX_PACKET_SAMPLES);
  EXPECT_EQ(opus_multistream_decode(ms_decoder, out, static_cast<opus_int32>(size), ms_pcm.data(),
                                    OPUS_MAX_PACKET_SAMPLES, 0),
            960);
  opus_multistream_encoder_destroy(encoder);
  opus_multistream_decoder_destroy(ms_decoder);
}

}  // namespace
}  // namespace quarnel

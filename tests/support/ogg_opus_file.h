// Ogg Opus files for the tests, built packet by packet, and what quarnel
// must make of them, written apart from the program's code: the pages,
// their lacing and their CRC (bit by bit) are laid out here from RFC 3533.
//
// A stream is its packets (the ID header, the comment header, then audio
// packets) and a page layout: page i holds at most `page_segments[i mod n]`
// lacing values, and the two headers each end a page, as RFC 7845 asks.
// Building it with some audio packets erased gives the file quarnel must
// write: each erased packet's bytes taken out of the pages it spanned, its
// concealment on the page where it ended, the continued-packet flag kept
// only where a kept packet goes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::test {

using Bytes = std::string;

struct OggAudioPacket {
  Bytes bytes;
  Bytes concealment;  // what quarnel writes for it when it is erased
};

struct OggOpusStream {
  std::uint32_t serial = 0x51ED;
  Bytes id_header;       // "OpusHead..."
  Bytes comment_header;  // "OpusTags..."
  std::vector<OggAudioPacket> packets;
  std::vector<std::size_t> page_segments = {255};
  bool last_page_flag = true;
};

// An identification header: family 0 for one or two channels, else family
// 1 with `streams` streams, `coupled` of them stereo.
Bytes opus_head(unsigned channels, unsigned streams = 1, unsigned coupled = 0);
Bytes opus_tags();

// A one-stream Opus packet of `frames` frames of `frame_bytes` bytes each
// (code 0 for one, code 1 for two, code 3 for more), TOC config `config`,
// and its concealment.
OggAudioPacket opus_packet(unsigned config, unsigned frames, std::size_t frame_bytes,
                           std::uint32_t seed, bool stereo = false);

struct OggBuilt {
  Bytes bytes;
  std::vector<std::size_t> page_offsets;  // where each page begins
  // Per page: audio packets begun and audio packets ended before its end.
  std::vector<std::size_t> packets_begun;
  std::vector<std::size_t> packets_ended;
};

// The file, with the audio packets marked in `erased` (none when empty)
// concealed.
OggBuilt build_ogg_opus(const OggOpusStream& stream, const std::vector<bool>& erased = {});

// The CRC of RFC 3533, bit by bit.
std::uint32_t ogg_crc_bitwise(const Bytes& page);

}  // namespace quarnel::test

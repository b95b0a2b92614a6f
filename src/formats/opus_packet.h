// Opus packets (RFC 6716, section 3): what a packet's table-of-contents
// byte and frame count say about it, and the packet that asks a decoder to
// conceal one.
//
//   TOC byte   bits 7..3 configuration (mode, bandwidth, frame duration),
//              bit 2 stereo, bits 1..0 code: 0 one frame, 1 two frames of
//              equal size, 2 two frames of different sizes, 3 any number
//              (a frame count byte follows: bit 7 VBR, bit 6 padding,
//              bits 5..0 the count)
//
// A packet of a multistream (RFC 7845, section 5.1.1) carries one packet
// per stream, all but the last in the self-delimiting framing of RFC 6716,
// appendix B, which adds the length of one frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel {

// Samples at 48 kHz in one frame of the configuration in `toc`: 2.5 to
// 60 ms.
[[nodiscard]] unsigned opus_frame_samples(unsigned char toc) noexcept;

// No packet lasts longer than 120 ms.
inline constexpr unsigned OPUS_MAX_PACKET_SAMPLES = 5760;
// The longest frame in a packet.
inline constexpr std::size_t OPUS_MAX_FRAME_BYTES = 1275;

struct OpusPacketShape {
  bool valid = false;     // the packet meets every rule of RFC 6716, section 3.4
  unsigned char toc = 0;  // its first byte
  unsigned frames = 0;    // 1 to 48
  std::size_t bytes = 0;  // the packet's length: `size`, or what a self-delimited one says
  [[nodiscard]] unsigned samples() const noexcept { return frames * opus_frame_samples(toc); }
};

// Reads the packet at `data`, `size` bytes long, or for a self-delimited
// one, no longer than `size` bytes.
[[nodiscard]] OpusPacketShape read_opus_packet(const unsigned char* data, std::size_t size,
                                               bool self_delimited) noexcept;

// The longest packet conceal_opus_packet writes.
inline constexpr std::size_t OPUS_CONCEALMENT_BYTES = 3;

// Writes to `out` the packet a decoder conceals in place of one with the
// TOC byte `toc` and `frames` frames: the same configuration and stereo
// flag, and as many frames, all of zero length (a decoder conceals a frame
// of at most one byte). One frame: a code 0 packet, the TOC byte alone;
// several: code 3, a constant frame size of zero. Self-delimited, it adds
// the frame length 0. Returns its length.
std::size_t conceal_opus_packet(unsigned char toc, unsigned frames, bool self_delimited,
                                unsigned char* out) noexcept;

// The concealment of a whole multistream packet of `streams` streams at
// `data`: every stream's packet concealed, with the framing it had. Writes
// at most streams * OPUS_CONCEALMENT_BYTES bytes to `out`; returns their
// count, or 0 when the packet is not a valid packet of that many streams
// whose streams last equally long.
std::size_t conceal_opus_multistream(const unsigned char* data, std::size_t size, unsigned streams,
                                     unsigned char* out) noexcept;

}  // namespace quarnel

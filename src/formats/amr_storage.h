// The AMR and AMR-WB storage format of RFC 4867, section 5: the `.amr` and
// `.awb` files that encoders write and decoders read. A magic line, then
// frames back to back, one every 20 ms:
//
//   header byte   bit 7 padding, bits 6..3 frame type FT, bit 2 quality Q,
//                 bits 1..0 padding
//   speech bits   as many as FT carries, padded to whole bytes
//
// Only single-channel files are read: the multi-channel magics are told
// apart so that they can be refused by name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarnel {

enum class AmrCodec { amr, amr_wb };

// Speech bits by frame type, as RFC 4867 gives the frame sizes; -1 for a
// frame type the storage format does not carry: AMR's 9 to 14 and
// AMR-WB's 10 to 13 are other codecs' comfort noise or reserved.
using SpeechBits = std::array<std::int16_t, 16>;

[[nodiscard]] constexpr std::array<std::uint8_t, 16> frame_bytes_of(const SpeechBits& bits) {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t type = 0; type < bits.size(); ++type) {
    if (bits[type] >= 0) {
      bytes[type] = static_cast<std::uint8_t>(1 + (bits[type] + 7) / 8);
    }
  }
  return bytes;
}

struct StorageFormat {
  AmrCodec codec;
  std::string_view name;   // as messages name it: "AMR", "AMR-WB"
  std::string_view magic;  // the file's first bytes
  SpeechBits speech_bits;
  unsigned speech_modes;    // frame types 0 to speech_modes - 1 are speech
  unsigned sid_frame_type;  // comfort noise, sent in the pauses of speech
  // Bytes of a frame, header included, by frame type; 0 for a frame type
  // the file cannot carry.
  std::array<std::uint8_t, 16> frame_bytes;
};

inline constexpr SpeechBits AMR_SPEECH_BITS = {95, 103, 118, 134, 148, 159, 204, 244,
                                               39, -1,  -1,  -1,  -1,  -1,  -1,  0};
inline constexpr SpeechBits AMR_WB_SPEECH_BITS = {132, 177, 253, 285, 317, 365, 397, 461,
                                                  477, 40,  -1,  -1,  -1,  -1,  0,   0};

inline constexpr StorageFormat AMR_STORAGE{
    AmrCodec::amr, "AMR", "#!AMR\n", AMR_SPEECH_BITS, 8, 8, frame_bytes_of(AMR_SPEECH_BITS)};
inline constexpr StorageFormat AMR_WB_STORAGE{AmrCodec::amr_wb,
                                              "AMR-WB",
                                              "#!AMR-WB\n",
                                              AMR_WB_SPEECH_BITS,
                                              9,
                                              9,
                                              frame_bytes_of(AMR_WB_SPEECH_BITS)};
static_assert(AMR_STORAGE.frame_bytes[7] == 32 && AMR_WB_STORAGE.frame_bytes[8] == 61);

// The longest frame of either format, header included: a frame that starts
// at least this far before the end of the bytes read is whole.
inline constexpr std::size_t LONGEST_STORAGE_FRAME = [] {
  std::size_t longest = 0;
  for (const auto& frame_bytes : std::array{AMR_STORAGE.frame_bytes, AMR_WB_STORAGE.frame_bytes}) {
    for (const std::uint8_t bytes : frame_bytes) {
      longest = bytes > longest ? bytes : longest;
    }
  }
  return longest;
}();
static_assert(LONGEST_STORAGE_FRAME == 61);

inline constexpr std::string_view AMR_MULTICHANNEL_MAGIC = "#!AMR_MC1.0\n";
inline constexpr std::string_view AMR_WB_MULTICHANNEL_MAGIC = "#!AMR-WB_MC1.0\n";
// The capture pattern that begins every Ogg page, and so an Ogg file.
inline constexpr std::string_view OGG_MAGIC = "OggS";
// Enough bytes to tell every magic from every other and from none.
inline constexpr std::size_t LONGEST_MAGIC = AMR_WB_MULTICHANNEL_MAGIC.size();

// The frame type of NO_DATA, a frame with no speech bits, in both codecs,
// and AMR-WB's frame without bits that only a receiver writes, for a frame
// it lost.
inline constexpr unsigned NO_DATA_FRAME_TYPE = 15;
inline constexpr unsigned SPEECH_LOST_FRAME_TYPE = 14;

// The frame a lost one becomes: NO_DATA with Q = 1. Decoders conceal a
// NO_DATA frame; they ignore Q = 0 and decode the bits as they are.
inline constexpr unsigned char NO_DATA_FRAME = 0x7C;

[[nodiscard]] constexpr unsigned frame_type_of(unsigned char header) noexcept {
  return (header >> 3U) & 0x0FU;
}

[[nodiscard]] constexpr unsigned char frame_header(unsigned frame_type) noexcept {
  return static_cast<unsigned char>((frame_type << 3U) | 0x04U);  // Q = 1
}

enum class StorageMagic {
  undecided,     // the bytes so far begin some magic: more are needed
  none,          // not a storage file
  amr,           // #!AMR\n
  amr_wb,        // #!AMR-WB\n
  multichannel,  // #!AMR_MC1.0\n or #!AMR-WB_MC1.0\n
  ogg,           // OggS, an Ogg page: read as Ogg Opus
};

// The format whose frames the first `size` bytes of a file are, back to back
// from the first byte, when the magic line that should come first is
// missing (GStreamer's encoders write their frames so): every header with
// its padding bits 0 and a frame type the format carries, for at least
// HEADLESS_MIN_FRAMES frames and as far as the bytes go. nullptr when
// neither format fits, or both do.
inline constexpr std::size_t HEADLESS_MIN_FRAMES = 4;
[[nodiscard]] const StorageFormat* headless_storage_format(const unsigned char* bytes,
                                                           std::size_t size) noexcept;

// What the first `size` bytes of a file say it is. `undecided` only while
// fewer than LONGEST_MAGIC bytes are given; at the end of the file it means
// `none`.
[[nodiscard]] StorageMagic match_storage_magic(const unsigned char* bytes,
                                               std::size_t size) noexcept;

}  // namespace quarnel

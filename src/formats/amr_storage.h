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

struct StorageFormat {
  AmrCodec codec;
  std::string_view name;   // as messages name it: "AMR", "AMR-WB"
  std::string_view magic;  // the file's first bytes
  // Bytes of a frame, header included, by frame type; 0 for a frame type
  // the file cannot carry.
  std::array<std::uint8_t, 16> frame_bytes;
};

inline constexpr StorageFormat AMR_STORAGE{
    AmrCodec::amr, "AMR", "#!AMR\n", {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1}};

inline constexpr StorageFormat AMR_WB_STORAGE{
    AmrCodec::amr_wb,
    "AMR-WB",
    "#!AMR-WB\n",
    {18, 24, 33, 37, 41, 47, 51, 59, 61, 6, 0, 0, 0, 0, 1, 1}};

inline constexpr std::string_view AMR_MULTICHANNEL_MAGIC = "#!AMR_MC1.0\n";
inline constexpr std::string_view AMR_WB_MULTICHANNEL_MAGIC = "#!AMR-WB_MC1.0\n";
// Enough bytes to tell every magic from every other and from none.
inline constexpr std::size_t LONGEST_MAGIC = AMR_WB_MULTICHANNEL_MAGIC.size();

// Frame types every storage file may carry: the comfort-noise frame of each
// codec and the frame with no data.
inline constexpr unsigned AMR_SID_FRAME_TYPE = 8;
inline constexpr unsigned AMR_WB_SID_FRAME_TYPE = 9;
inline constexpr unsigned NO_DATA_FRAME_TYPE = 15;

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
};

// What the first `size` bytes of a file say it is. `undecided` only while
// fewer than LONGEST_MAGIC bytes are given; at the end of the file it means
// `none`.
[[nodiscard]] StorageMagic match_storage_magic(const unsigned char* bytes,
                                               std::size_t size) noexcept;

}  // namespace quarnel

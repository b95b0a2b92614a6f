#include "support/test_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quarnel::test {

// A linear congruential generator in wrapping 32-bit arithmetic, so the same seed gives the same
// bytes on any platform. The top byte is taken because the low bits of such a generator repeat
// after short periods.
Bytes make_bitstream(std::size_t frames, std::size_t tail, std::uint32_t seed) {
  Bytes bytes(frames * 500 + tail, '\0');
  std::uint32_t state = seed * 2654435761U + 1U;
  for (char& byte : bytes) {
    state = state * 1664525U + 1013904223U;
    byte = static_cast<char>(state >> 24U);
  }
  for (std::size_t f = 0; f < frames; ++f) {
    // The second byte is what rules out an erased look: frame 3 starts with 3 1, an erased frame
    // with 3 0.
    bytes[f * 500] = static_cast<char>(f % 7);  // never 3 0 0 ... at the start
    bytes[f * 500 + 1] = 1;
  }
  return bytes;
}

// 0x6B20 becomes the bytes 0x20 0x6B, whatever the host's byte order.
Bytes pattern_bytes(const std::vector<std::uint16_t>& words) {
  Bytes bytes;
  for (const std::uint16_t word : words) {
    bytes.push_back(static_cast<char>(word & 0xFFU));
    bytes.push_back(static_cast<char>(word >> 8U));
  }
  return bytes;
}

// The pattern must hold at least one word if the input holds a frame. With 3 words, frame 5 takes
// word 2. Bytes of the input after the last whole frame are dropped.
Bytes expected_output(const Bytes& input, const Bytes& pattern) {
  const std::size_t words = pattern.size() / 2;
  Bytes out;
  for (std::size_t f = 0; f + 500 <= input.size(); f += 500) {
    Bytes frame = input.substr(f, 500);
    const std::size_t w = (f / 500) % words;
    if (pattern[2 * w] == 0x20 && pattern[2 * w + 1] == 0x6B) {
      frame[0] = 3;
      frame[1] = 0;
      // Stops at 490: the last 10 bytes of an erased frame keep their input values.
      for (std::size_t i = 2; i < 490; ++i) {
        frame[i] = 0;
      }
    }
    out += frame;
  }
  return out;
}

std::string storage_magic(Codec codec) { return codec == Codec::amr ? "#!AMR\n" : "#!AMR-WB\n"; }

std::size_t storage_frame_size(Codec codec, unsigned type) {
  // Speech bits by frame type (the frame sizes of RFC 4867);
  // -1 for a type the storage format does not carry; header byte added.
  static constexpr int AMR_BITS[16] = {95, 103, 118, 134, 148, 159, 204, 244,
                                       39, -1,  -1,  -1,  -1,  -1,  -1,  0};
  static constexpr int AMR_WB_BITS[16] = {132, 177, 253, 285, 317, 365, 397, 461,
                                          477, 40,  -1,  -1,  -1,  -1,  0,   0};
  const int bits = (codec == Codec::amr ? AMR_BITS : AMR_WB_BITS)[type & 15U];
  // Rounds the bits up to bytes and adds the header: AMR type 7 has 244 bits, so 31 + 1 = 32
  // bytes. A type with 0 bits still gives 1, which keeps it apart from the 0 of a type that is not
  // carried.
  return bits < 0 ? 0 : 1 + static_cast<std::size_t>(bits + 7) / 8;
}

Bytes storage_frame(Codec codec, unsigned type, std::uint32_t seed) {
  const std::size_t size = storage_frame_size(codec, type);
  // A type that is not carried still yields its header byte, so a test can build a file containing
  // one.
  Bytes frame = size == 0 ? Bytes(1, '\0') : make_bitstream(0, size, seed);
  // The type sits in bits 3 to 6 and 0x04 is the Q bit: type 7 gives 0x3C.
  frame[0] = static_cast<char>((type << 3U) | 0x04U);
  return frame;
}

Bytes make_storage(Codec codec, const std::vector<unsigned>& types, std::uint32_t seed) {
  Bytes bytes = storage_magic(codec);
  for (std::size_t i = 0; i < types.size(); ++i) {
    // The seed moves on with the index so that two frames of the same type differ.
    bytes += storage_frame(codec, types[i], seed + static_cast<std::uint32_t>(i));
  }
  return bytes;
}

Bytes make_storage(Codec codec, std::size_t frames, std::uint32_t seed) {
  std::vector<unsigned> carried;
  for (unsigned type = 0; type < 16; ++type) {
    if (storage_frame_size(codec, type) != 0) {
      carried.push_back(type);
    }
  }
  std::vector<unsigned> types(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // AMR carries 10 types and AMR-WB 12. As 7 shares no factor with either, that many consecutive
    // frames visit each type once. With seed 1, AMR starts with types 1, 8, 5.
    types[i] = carried[(i * 7 + seed) % carried.size()];
  }
  return make_storage(codec, types, seed);
}

Bytes expected_storage_output(Codec codec, const Bytes& input, const Bytes& pattern) {
  const std::size_t words = pattern.size() / 2;
  const Bytes magic = storage_magic(codec);
  Bytes out = magic;
  std::size_t frame = 0;
  for (std::size_t at = magic.size(); at < input.size(); ++frame) {
    const unsigned type = (static_cast<unsigned char>(input[at]) >> 3U) & 15U;
    const std::size_t size = storage_frame_size(codec, type);
    // Output ends before the first frame that is cut short or has a type that is not carried,
    // since the next frame cannot be located.
    if (size == 0 || at + size > input.size()) {
      break;
    }
    const std::size_t w = frame % words;
    const bool erased = pattern[2 * w] == 0x20 && pattern[2 * w + 1] == 0x6B;
    // 0x7C is a header alone, type 15 with the Q bit set. The input still advances by the replaced
    // frame's full size.
    out += erased ? Bytes("\x7C") : input.substr(at, size);
    at += size;
  }
  return out;
}

// The uneven dots and the spaces before the line ends are part of the expected text.
std::string summary_text(const std::string& in, const std::string& pattern, const std::string& out,
                         long long wraps, long long processed, long long distorted,
                         const std::string& rate) {
  return "_Input bit stream file ..................: " + in + "\n" +
         "_Error pattern file .....................: " + pattern + "\n" +
         "_Output bit stream file .................: " + out + "\n" +
         "# Error pattern files wrapped ...........: " + std::to_string(wraps) + " times\n" +
         "# Processed frames ..................... : " + std::to_string(processed) + " \n" +
         "# Distorted frames ..................... : " + std::to_string(distorted) + " \n" +
         "# Frame erasure rate ....................: " + rate + " %\n";
}

std::string repeat(const std::string& text, std::size_t times) {
  std::string all;
  for (std::size_t i = 0; i < times; ++i) {
    all += text;
  }
  return all;
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "quarnel-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so root_ is taken from the string afterwards.
  if (::mkdtemp(templ.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  root_ = templ;
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string TempDir::path(const std::string& name) const { return (root_ / name).string(); }

std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
  std::string full = path(name);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + full);
  }
  return full;
}

Bytes TempDir::read(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path(name));
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TempDir::exists(const std::string& name) const {
  // symlink_status does not follow links, so a dangling symbolic link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path(name)));
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(root_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quarnel::test

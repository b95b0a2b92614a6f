// Small builders for the files the tests feed to the programs: bitstreams of
// recognisable frames, G.192 patterns, and a scratch folder that cleans up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace quarnel::test {

using Bytes = std::string;

inline constexpr std::uint16_t ERASED = 0x6B20;
inline constexpr std::uint16_t GOOD = 0x6B21;

// `frames` frames of 500 bytes whose contents differ from frame to frame and
// within each frame (no frame already looks erased), then `tail` extra bytes.
Bytes make_bitstream(std::size_t frames, std::size_t tail = 0, std::uint32_t seed = 1);

// Words as a G.192 file stores them: least-significant byte first.
Bytes pattern_bytes(const std::vector<std::uint16_t>& words);

// `count` words, erased where `erased(i)` is true.
template <typename Pred>
Bytes pattern_where(std::size_t count, Pred erased) {
  std::vector<std::uint16_t> words(count);
  for (std::size_t i = 0; i < count; ++i) {
    words[i] = erased(i) ? ERASED : GOOD;
  }
  return pattern_bytes(words);
}

// What the output must hold: the whole frames of `input`, frame i erased when
// word (i mod words) of `pattern` is 0x6B20. Written independently of the
// program so that the two can be compared.
Bytes expected_output(const Bytes& input, const Bytes& pattern);

// AMR and AMR-WB storage files (RFC 4867, section 5), with the frame sizes
// written out here from the RFC's tables apart from the program's copy.
enum class Codec { amr, amr_wb };

// "#!AMR\n" or "#!AMR-WB\n".
std::string storage_magic(Codec codec);

// Bytes of a frame of type `type`, header included; 0 for a type the codec's
// storage files cannot carry.
std::size_t storage_frame_size(Codec codec, unsigned type);

// One frame of `type` (Q = 1) with bits that differ from frame to frame.
Bytes storage_frame(Codec codec, unsigned type, std::uint32_t seed);

// The magic and a frame of each type in `types`, in order.
Bytes make_storage(Codec codec, const std::vector<unsigned>& types, std::uint32_t seed = 1);

// `frames` frames cycling through every type the codec carries.
Bytes make_storage(Codec codec, std::size_t frames, std::uint32_t seed = 1);

// What quarnel must write for a storage file: its magic and its whole frames,
// frame i replaced by the single byte 0x7C when word (i mod words) of
// `pattern` is 0x6B20.
Bytes expected_storage_output(Codec codec, const Bytes& input, const Bytes& pattern);

// The seven summary lines as a script sees them.
std::string summary_text(const std::string& in, const std::string& pattern, const std::string& out,
                         long long wraps, long long processed, long long distorted,
                         const std::string& rate);

inline const std::string WRAP_WARNING =
    "Warning: Error pattern file shorter than speech file \n--> wrap error pattern file\n";

std::string repeat(const std::string& text, std::size_t times);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] std::string path(const std::string& name) const;
  std::string write(const std::string& name, const Bytes& bytes) const;  // returns the path
  [[nodiscard]] Bytes read(const std::string& name) const;
  [[nodiscard]] bool exists(const std::string& name) const;
  // The names in the folder, sorted: what a run left beside its files.
  [[nodiscard]] std::vector<std::string> entries() const;

 private:
  std::filesystem::path root_;
};

}  // namespace quarnel::test

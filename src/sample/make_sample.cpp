// make-sample FRAMES PERCENT SEED BITSTREAM PATTERN
//
// Writes a synthetic AMR bitstream of FRAMES frames (frame type 0 to 7, bit
// words 0 or 1, trailing words 0) and a G.192 pattern of as many words in
// which each frame is erased with probability PERCENT/100. The same
// arguments write the same bytes everywhere: the quick start, the tests and
// the benchmarks use it for their data.

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "formats/bitstream_frame.h"
#include "formats/pattern_word.h"
#include "io/file_descriptor.h"
#include "io/transfer.h"
#include "random/splitmix64.h"

namespace {

constexpr std::size_t BLOCK_FRAMES = 256;

bool write_file(const char* path, quarnel::io::FileDescriptor& fd, const void* data,
                std::size_t size) {
  if (const int error = quarnel::io::write_all(fd.get(), data, size); error != 0) {
    errno = error;
    std::perror(path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("Usage: make-sample FRAMES PERCENT SEED BITSTREAM PATTERN\n", stderr);
    return 2;
  }
  const unsigned long long frames = std::strtoull(argv[1], nullptr, 10);
  const double rate = std::strtod(argv[2], nullptr) / 100.0;
  quarnel::SplitMix64 random(std::strtoull(argv[3], nullptr, 10));

  quarnel::io::FileDescriptor bits(::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0666));
  if (!bits.is_open()) {
    std::perror(argv[4]);
    return 1;
  }
  quarnel::io::FileDescriptor pattern(::open(argv[5], O_WRONLY | O_CREAT | O_TRUNC, 0666));
  if (!pattern.is_open()) {
    std::perror(argv[5]);
    return 1;
  }

  static quarnel::BitstreamFrame block[BLOCK_FRAMES];
  static unsigned char words[BLOCK_FRAMES * quarnel::WORD_BYTES];
  for (unsigned long long done = 0; done < frames;) {
    const std::size_t count =
        frames - done < BLOCK_FRAMES ? static_cast<std::size_t>(frames - done) : BLOCK_FRAMES;
    for (std::size_t f = 0; f < count; ++f) {
      unsigned char* frame = block[f].bytes;
      std::uint64_t bits_left = 0;
      std::uint64_t bit_source = 0;
      quarnel::store_word(frame, static_cast<std::uint16_t>(random.next() & 7U));
      for (std::size_t w = 1; w <= quarnel::FRAME_BIT_WORDS; ++w, --bits_left, bit_source >>= 1U) {
        if (bits_left == 0) {
          bit_source = random.next();
          bits_left = 64;
        }
        quarnel::store_word(frame + w * quarnel::WORD_BYTES,
                            static_cast<std::uint16_t>(bit_source & 1U));
      }
      for (std::size_t w = quarnel::FRAME_BIT_WORDS + 1; w < quarnel::FRAME_WORDS; ++w) {
        quarnel::store_word(frame + w * quarnel::WORD_BYTES, 0);
      }
      const bool erased = random.next_unit() < rate;
      quarnel::store_word(words + f * quarnel::WORD_BYTES,
                          erased ? quarnel::PATTERN_ERASED_FRAME : quarnel::PATTERN_GOOD_FRAME);
    }
    if (!write_file(argv[4], bits, block, count * quarnel::FRAME_BYTES) ||
        !write_file(argv[5], pattern, words, count * quarnel::WORD_BYTES)) {
      return 1;
    }
    done += count;
  }
  if (bits.close() != 0 || pattern.close() != 0) {
    std::perror("make-sample");
    return 1;
  }
  return 0;
}

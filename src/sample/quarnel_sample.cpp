// quarnel-sample FRAMES PERCENT SEED BITSTREAM PATTERN [CAPTURE]
//
// Writes a synthetic AMR bitstream of FRAMES frames (frame type 0 to 7, bit
// words 0 or 1, trailing words 0) and a G.192 pattern of as many words in
// which each frame is erased with probability PERCENT/100; with CAPTURE,
// also a pcap file of the call as its receiver would have captured it, one
// RTP packet a frame, without the packets of the erased frames. The same
// arguments write the same bytes everywhere: the quick start, the tests,
// the benchmarks and the README's workflows use it for their data.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "cli/numbers.h"
#include "formats/bitstream_frame.h"
#include "formats/pattern_word.h"
#include "io/file_descriptor.h"
#include "io/transfer.h"
#include "random/splitmix64.h"
#include "sample/sample_capture.h"

namespace {

constexpr const char* USAGE =
    "Usage: quarnel-sample FRAMES PERCENT SEED BITSTREAM PATTERN [CAPTURE]\n";
constexpr const char* HELP =
    "Writes a synthetic AMR bitstream of FRAMES frames to BITSTREAM and a G.192\n"
    "frame-erasure pattern of as many words to PATTERN, each frame erased with\n"
    "probability PERCENT (0 to 100) / 100. SEED (an unsigned 64-bit number) fixes\n"
    "the bytes: the same arguments write the same files everywhere.\n"
    "CAPTURE, when given, is a pcap file of the call as its receiver captured it:\n"
    "one RTP packet a frame (AMR, octet-aligned), 20 ms apart, with no packet for\n"
    "the frames PATTERN erases.\n";
constexpr int EXIT_USAGE = 2;
constexpr std::size_t BLOCK_FRAMES = 256;

int usage_error(const std::string& message) {
  std::fprintf(stderr, "quarnel-sample: %s (try 'quarnel-sample --help')\n", message.c_str());
  return EXIT_USAGE;
}

bool write_file(const char* path, quarnel::io::FileDescriptor& fd, const void* data,
                std::size_t size) {
  if (const int error = quarnel::io::write_all(fd.get(), data, size); error != 0) {
    errno = error;
    std::perror(path);
    return false;
  }
  return true;
}

void make_frame(quarnel::SplitMix64& random, quarnel::BitstreamFrame& block) {
  unsigned char* frame = block.bytes;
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
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(USAGE, stdout);
    std::fputs(HELP, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
    std::fputs("quarnel-sample " QUARNEL_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc != 6 && argc != 7) {
    return usage_error("expected FRAMES PERCENT SEED BITSTREAM PATTERN [CAPTURE]");
  }
  const std::optional<std::uint64_t> frames = quarnel::parse_count(argv[1]);
  if (!frames) {
    return usage_error(std::string("FRAMES takes a whole number, not '") + argv[1] + "'");
  }
  const std::optional<quarnel::ErasureRate> rate = quarnel::parse_erasure_rate(argv[2]);
  if (!rate) {
    return usage_error(std::string("PERCENT takes a percentage from 0 to 100, not '") + argv[2] +
                       "'");
  }
  const std::optional<std::uint64_t> seed = quarnel::parse_count(argv[3]);
  if (!seed) {
    return usage_error(std::string("SEED takes an unsigned 64-bit number, not '") + argv[3] + "'");
  }
  const double probability = rate->probability();
  quarnel::SplitMix64 random(*seed);

  quarnel::io::FileDescriptor bits(::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!bits.is_open()) {
    std::perror(argv[4]);
    return 1;
  }
  quarnel::io::FileDescriptor pattern(
      ::open(argv[5], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!pattern.is_open()) {
    std::perror(argv[5]);
    return 1;
  }

  std::optional<quarnel::SampleCapture> capture;
  if (argc == 7) {
    capture.emplace(argv[6]);
    if (!capture->is_open()) {
      return 1;
    }
  }

  static quarnel::BitstreamFrame block[BLOCK_FRAMES];
  static unsigned char words[BLOCK_FRAMES * quarnel::WORD_BYTES];
  for (std::uint64_t done = 0; done < *frames;) {
    const std::size_t count =
        *frames - done < BLOCK_FRAMES ? static_cast<std::size_t>(*frames - done) : BLOCK_FRAMES;
    for (std::size_t f = 0; f < count; ++f) {
      make_frame(random, block[f]);
      const bool erased = random.next_unit() < probability;
      quarnel::store_word(words + f * quarnel::WORD_BYTES,
                          erased ? quarnel::PATTERN_ERASED_FRAME : quarnel::PATTERN_GOOD_FRAME);
      if (capture && !erased && !capture->add(done + f, block[f])) {
        return 1;
      }
    }
    if (!write_file(argv[4], bits, block, count * quarnel::FRAME_BYTES) ||
        !write_file(argv[5], pattern, words, count * quarnel::WORD_BYTES)) {
      return 1;
    }
    done += count;
  }
  if (const int error = bits.close(); error != 0) {
    errno = error;
    std::perror(argv[4]);
    return 1;
  }
  if (const int error = pattern.close(); error != 0) {
    errno = error;
    std::perror(argv[5]);
    return 1;
  }
  return capture && !capture->close() ? 1 : 0;
}

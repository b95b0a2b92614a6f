// The erasure run on arbitrary bitstream and pattern bytes, against a model
// written for obviousness: one frame at a time, straight from the rules.
//
// Input layout: byte 0 the number of whole frames (mod 40), byte 1 the extra
// bytes of a partial last frame (times 2, mod 500), byte 2 the pattern
// length in bytes; then the pattern bytes; the rest seeds the frame contents.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "memory_file.h"
#include "quarnel/erase_frames.h"
#include "quarnel/error_pattern_stream.h"
#include "support/text_capture.h"

namespace {

using quarnel::LoopEnd;

struct Expected {
  std::string output;
  LoopEnd end = LoopEnd::input_done;
  std::int64_t processed = 0;
  std::int64_t distorted = 0;
  std::int64_t wraps = 0;
};

Expected model(const std::string& input, const std::string& pattern) {
  Expected e;
  const std::size_t words = pattern.size() / 2;
  for (std::size_t f = 0; (f + 1) * 500 <= input.size(); ++f) {
    if (words == 0) {  // nothing to read, even after starting again
      e.wraps = 1;
      e.end = LoopEnd::pattern_failed;
      return e;
    }
    if (f > 0 && f % words == 0) {
      ++e.wraps;
    }
    const std::size_t w = f % words;
    const unsigned lo = static_cast<unsigned char>(pattern[2 * w]);
    const unsigned hi = static_cast<unsigned char>(pattern[2 * w + 1]);
    std::string frame = input.substr(f * 500, 500);
    if (hi == 0x6B && lo == 0x20) {
      frame[0] = 3;
      frame[1] = 0;
      for (std::size_t i = 2; i < 490; ++i) {
        frame[i] = 0;
      }
      ++e.distorted;
    } else if (!(hi == 0x6B && lo == 0x21)) {
      e.end = LoopEnd::invalid_word;
      return e;
    }
    e.output += frame;
    ++e.processed;
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) {
    return 0;
  }
  const std::size_t frames = data[0] % 40;
  const std::size_t tail = (data[1] * 2U) % 500;
  const std::size_t pattern_size = data[2] < size - 3 ? data[2] : size - 3;
  const std::string pattern(reinterpret_cast<const char*>(data + 3), pattern_size);
  const std::string seed(reinterpret_cast<const char*>(data + 3 + pattern_size),
                         size - 3 - pattern_size);
  std::string input(frames * 500 + tail, '\0');
  for (std::size_t i = 0; i < input.size(); ++i) {
    const std::size_t base = seed.empty() ? 0 : static_cast<unsigned char>(seed[i % seed.size()]);
    input[i] = static_cast<char>(base + i / 500);
  }

  // A storage file's magic makes another kind of input, fuzzed on its own.
  if (input.starts_with("#!AMR\n") || input.starts_with("#!AMR-WB\n")) {
    return 0;
  }

  static quarnel::fuzzing::MemoryFile in_file;
  static quarnel::fuzzing::MemoryFile pattern_file;
  static quarnel::fuzzing::MemoryFile out_file;
  quarnel::test::TextCapture warnings;

  quarnel::ErrorPatternStream stream(pattern_file.reset(pattern));
  quarnel::RunCounters counters;
  const quarnel::LoopResult result = quarnel::erase_frames(
      in_file.reset(input), stream, out_file.reset(""), counters, warnings.stream());
  const std::string warned = warnings.text();

  const Expected expected = model(input, pattern);
  std::string expected_warnings;
  for (std::int64_t i = 0; i < expected.wraps; ++i) {
    expected_warnings += quarnel::PATTERN_WRAP_WARNING;
  }
  if (result.end != expected.end || counters.processed_frames != expected.processed ||
      counters.distorted_frames != expected.distorted || stream.wrap_count() != expected.wraps ||
      warned != expected_warnings || out_file.contents() != expected.output) {
    std::fprintf(
        stderr, "mismatch: end %d/%d processed %lld/%lld distorted %lld/%lld wraps %lld/%lld\n",
        static_cast<int>(result.end), static_cast<int>(expected.end),
        static_cast<long long>(counters.processed_frames),
        static_cast<long long>(expected.processed),
        static_cast<long long>(counters.distorted_frames),
        static_cast<long long>(expected.distorted), static_cast<long long>(stream.wrap_count()),
        static_cast<long long>(expected.wraps));
    std::abort();
  }
  return 0;
}

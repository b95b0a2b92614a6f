// The erasure run on arbitrary AMR and AMR-WB storage files, against a model
// written for obviousness: one frame at a time, straight from RFC 4867's
// frame sizes.
//
// Input layout: byte 0 the codec (even AMR, odd AMR-WB), byte 1 the pattern
// length in bytes; then the pattern bytes; the rest follows the magic as the
// file's frames, so that runs of one header, unsupported frame types and
// cut frames all come up.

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

// What a run should leave behind. frame, counted from 1, is filled only for an unsupported frame;
// offset is filled for that and for a cut frame, and is -1 otherwise.
struct Expected {
  std::string output;
  LoopEnd end = LoopEnd::input_done;
  std::int64_t processed = 0;
  std::int64_t distorted = 0;
  std::int64_t wraps = 0;
  std::int64_t frame = 0;
  std::int64_t offset = -1;
};

// Walks the frames one by one and stops at the first obstacle, tested in this order: unsupported
// type, cut frame, empty pattern, invalid word. Each early return keeps the output and the counts
// of the frames before it.
Expected model(bool wide, const std::string& input, const std::string& pattern) {
  // Speech bits by frame type; -1 where the format carries none.
  static constexpr int AMR_BITS[16] = {95, 103, 118, 134, 148, 159, 204, 244,
                                       39, -1,  -1,  -1,  -1,  -1,  -1,  0};
  static constexpr int AMR_WB_BITS[16] = {132, 177, 253, 285, 317, 365, 397, 461,
                                          477, 40,  -1,  -1,  -1,  -1,  0,   0};
  const int* bits = wide ? AMR_WB_BITS : AMR_BITS;
  const std::size_t magic = wide ? 9 : 6;
  Expected e;
  e.output = input.substr(0, magic);
  const std::size_t words = pattern.size() / 2;
  std::size_t at = magic;
  for (std::size_t f = 0; at < input.size(); ++f) {
    // The type is in bits 3 to 6 of the header byte: 0x3C gives 7, which is 244 bits in AMR.
    const unsigned type = (static_cast<unsigned char>(input[at]) >> 3U) & 15U;
    if (bits[type] < 0) {
      e.end = LoopEnd::unsupported_frame;
      e.frame = static_cast<std::int64_t>(f) + 1;
      e.offset = static_cast<std::int64_t>(at);
      return e;
    }
    // The header byte plus the speech bits rounded up to whole bytes: 244 bits make 1 + 31 = 32,
    // and 0 bits leave the header alone.
    const std::size_t size = 1 + static_cast<std::size_t>(bits[type] + 7) / 8;
    // A cut frame still ends the run as input_done; only the offset, no longer -1, tells it from a
    // file that ends on a frame boundary.
    if (at + size > input.size()) {
      e.offset = static_cast<std::int64_t>(at);
      return e;
    }
    // Tested after the frame checks, because a file without a whole frame never asks for a pattern
    // word.
    if (words == 0) {
      e.wraps = 1;
      e.end = LoopEnd::pattern_failed;
      return e;
    }
    // A wrap counts when a frame needs the first word again, not when the last word is used: with
    // 2 words, 2 frames give no wrap and 3 give one.
    if (f > 0 && f % words == 0) {
      ++e.wraps;
    }
    const std::size_t w = f % words;
    const unsigned lo = static_cast<unsigned char>(pattern[2 * w]);
    const unsigned hi = static_cast<unsigned char>(pattern[2 * w + 1]);
    if (hi == 0x6B && lo == 0x20) {
      // The whole frame shrinks to one header byte: 0x7C has type 15, which has 0 speech bits in
      // both tables.
      e.output += '\x7C';
      ++e.distorted;
    } else if (hi == 0x6B && lo == 0x21) {
      e.output += input.substr(at, size);
    } else {
      // The frame is neither written nor counted, but a wrap made to reach this word stays
      // counted.
      e.end = LoopEnd::invalid_word;
      return e;
    }
    ++e.processed;
    at += size;
  }
  return e;
}

void check_loop(const std::string& input, const std::string& pattern, const Expected& expected,
                const quarnel::LoopSettings& settings) {
  static quarnel::fuzzing::MemoryFile in_file;
  static quarnel::fuzzing::MemoryFile pattern_file;
  static quarnel::fuzzing::MemoryFile out_file;
  quarnel::test::TextCapture warnings;

  quarnel::ErrorPatternStream stream(pattern_file.reset(pattern));
  quarnel::RunCounters counters;
  const quarnel::LoopResult result = quarnel::erase_frames(
      in_file.reset(input), stream, out_file.reset(""), counters, warnings.stream(), settings);
  const std::string warned = warnings.text();

  std::string expected_warnings;
  for (std::int64_t i = 0; i < expected.wraps; ++i) {
    expected_warnings += quarnel::PATTERN_WRAP_WARNING;
  }
  const bool where_right =
      expected.end == LoopEnd::unsupported_frame
          ? result.frame == expected.frame && result.offset == expected.offset
          : expected.end != LoopEnd::input_done || result.offset == expected.offset;
  if (result.end != expected.end || !where_right ||
      counters.processed_frames != expected.processed ||
      counters.distorted_frames != expected.distorted || stream.wrap_count() != expected.wraps ||
      warned != expected_warnings || out_file.contents() != expected.output) {
    std::fprintf(stderr,
                 "mismatch: end %d/%d processed %lld/%lld distorted %lld/%lld wraps %lld/%lld "
                 "offset %lld/%lld\n",
                 static_cast<int>(result.end), static_cast<int>(expected.end),
                 static_cast<long long>(counters.processed_frames),
                 static_cast<long long>(expected.processed),
                 static_cast<long long>(counters.distorted_frames),
                 static_cast<long long>(expected.distorted),
                 static_cast<long long>(stream.wrap_count()),
                 static_cast<long long>(expected.wraps), static_cast<long long>(result.offset),
                 static_cast<long long>(expected.offset));
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const bool wide = (data[0] & 1U) != 0;
  const std::size_t pattern_size = data[1] < size - 2 ? data[1] : size - 2;
  const std::string pattern(reinterpret_cast<const char*>(data + 2), pattern_size);
  const std::string input =
      std::string(wide ? "#!AMR-WB\n" : "#!AMR\n") +
      std::string(reinterpret_cast<const char*>(data + 2 + pattern_size), size - 2 - pattern_size);

  const Expected expected = model(wide, input, pattern);
  // The loop with its fast path and without: each against the model.
  for (const bool fast_paths : {true, false}) {
    check_loop(input, pattern, expected, quarnel::LoopSettings{.fast_paths = fast_paths});
  }
  return 0;
}

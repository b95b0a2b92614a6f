// The one way quarnel-pattern reads a pattern: a file of a given form, a
// block of frames at a time, and what stopped it told to the user. A g192
// pattern is read as quarnel reads it, and diagnosed as it goes: a file
// quarnel refuses gets its first invalid word, what the file looks like and
// the command that fixes it (g192_report.h); one without a frame, a
// warning. The decoding itself is PatternReader's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "formats/pattern_format.h"
#include "io/file_descriptor.h"

namespace quarnel {

inline constexpr std::uint64_t ALL_FRAMES = UINT64_MAX;

struct PatternSource {
  int fd = -1;
  std::string_view path;  // as given, "-" for standard input
  PatternFormat format = PatternFormat::g192;
  std::uint64_t limit = ALL_FRAMES;  // frames to read at most
  // g192 without a whole word is refused, not warned of: quarnel stops on
  // it whenever the bitstream has a frame.
  bool need_frames = false;
};

// Calls on_block(erased, count) for every block of frames (erased[i] 1 for
// an erased frame, else 0); on_block returns false to stop early (its own
// failure, which it reports). Returns 0, or EXIT_FAILED after printing why
// the pattern could not be read.
int read_pattern(const PatternSource& source,
                 const std::function<bool(const unsigned char*, std::size_t)>& on_block);

// The start of every subcommand that reads a pattern file: opens
// `source.path` (- for standard input), then reads it as read_pattern does.
// `on_open`, when given, runs once the file is open and before it is read
// (convert opens its output there): it returns 0 to go on, else the exit
// status, after its message; it may take the file, which then stays open
// for as long as its new owner keeps it.
int read_pattern_file(PatternSource source,
                      const std::function<bool(const unsigned char*, std::size_t)>& on_block,
                      const std::function<int(io::FileDescriptor&)>& on_open = {});

}  // namespace quarnel

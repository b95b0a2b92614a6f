// Reads a whole pattern file of a given form, a block of frames at a time,
// and tells the user what stopped it: an invalid value (named with its
// frame and value), a failed read, half a g192 word at the end. The
// decoding itself is PatternReader's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/pattern_reader.h"

namespace quarnel {

inline constexpr std::uint64_t ALL_FRAMES = UINT64_MAX;

// The one wording of the warning for half a g192 word at the end.
std::string odd_byte_warning(std::string_view path, std::uint64_t frames);

// How the read ended, told to the user: 0, or EXIT_FAILED after the message.
int report_read_end(const PatternReader& reader, PatternReader::Status status, PatternFormat format,
                    std::string_view path);

// Calls on_block(erased, count) for every block of frames, up to `limit`
// frames; on_block returns false to stop early (its own failure, which it
// reports). Returns 0, or EXIT_FAILED after printing why the pattern could
// not be read.
template <typename OnBlock>
int read_pattern_file(int fd, PatternFormat format, std::string_view path, std::uint64_t limit,
                      OnBlock on_block) {
  constexpr std::uint64_t BLOCK = 4096;
  unsigned char erased[BLOCK];
  PatternReader reader(fd, format);
  PatternReader::Status status = PatternReader::Status::frame;
  while (status == PatternReader::Status::frame && reader.frames() < limit) {
    const std::uint64_t left = limit - reader.frames();
    const std::size_t count =
        reader.read(erased, static_cast<std::size_t>(left < BLOCK ? left : BLOCK), status);
    if (count > 0 && !on_block(static_cast<const unsigned char*>(erased), count)) {
      return 0;
    }
  }
  return report_read_end(reader, status, format, path);
}

}  // namespace quarnel

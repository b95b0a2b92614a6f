// Reads a whole pattern of a given form into a callback, with the messages
// for what can go wrong: an invalid value (named with its frame and value),
// a failed read, half a g192 word at the end.
#pragma once

#include <string_view>

#include "pattern/pattern_reader.h"

namespace quarnel {

// How the read ended, told to the user: 0, or EXIT_FAILED after the message.
int report_read_end(const PatternReader& reader, PatternReader::Status status, PatternFormat format,
                    std::string_view path);

// Calls on_frame(erased) for every frame. Returns 0, or EXIT_FAILED after
// printing why the pattern could not be read to its end.
template <typename OnFrame>
int read_pattern(int fd, PatternFormat format, std::string_view path, OnFrame on_frame) {
  PatternReader reader(fd, format);
  bool erased = false;
  PatternReader::Status status;
  while ((status = reader.next(erased)) == PatternReader::Status::frame) {
    on_frame(erased);
  }
  return report_read_end(reader, status, format, path);
}

}  // namespace quarnel

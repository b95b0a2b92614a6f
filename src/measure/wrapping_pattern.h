// The frames of a G.192 pattern for as many frames as the audio has: a
// pattern shorter than the audio starts again from its first word, as
// quarnel wraps it, and a longer one is not read to its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/pattern_reader.h"
#include "io/file_descriptor.h"

namespace quarnel::measure {

class WrappingPattern {
 public:
  // `file` is open on `path`.
  WrappingPattern(io::FileDescriptor file, std::string_view path);

  [[nodiscard]] int fd() const noexcept { return file_.get(); }

  // The next frame into `erased`: 0, or EXIT_FAILED after the message (an
  // invalid word, a failed read, a pattern without frames, or one that
  // ends and cannot start again).
  int next(bool& erased);

 private:
  int start_again();

  io::FileDescriptor file_;
  std::string path_;
  std::optional<PatternReader> reader_;
  std::uint64_t frames_ = 0;  // in the pattern, once it has been read whole
};

}  // namespace quarnel::measure

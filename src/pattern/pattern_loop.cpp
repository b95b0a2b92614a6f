#include "pattern/pattern_loop.h"

#include "cli/messages.h"
#include "pattern/read_pattern.h"

namespace quarnel {

void PatternLoop::fill(unsigned char* erased, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    // A word is asked for past the end: the pattern starts again, as
    // quarnel's does when a frame finds it used up.
    if (next_ == length_) {
      next_ = 0;
      ++wraps_;
    }
    erased[i] = static_cast<unsigned char>((erased_[next_ / 64] >> (next_ % 64)) & 1U);
    ++next_;
  }
}

std::unique_ptr<PatternLoop> read_pattern_loop(std::string_view path, PatternFormat format,
                                               io::FileDescriptor& input) {
  std::vector<std::uint64_t> bits;
  std::uint64_t length = 0;
  const auto on_block = [&](const unsigned char* erased, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, ++length) {
      if (length % 64 == 0) {
        bits.push_back(0);
      }
      bits.back() |= std::uint64_t{erased[i]} << (length % 64);
    }
    return true;
  };
  const auto keep_open = [&](io::FileDescriptor& opened) {
    input = std::move(opened);
    return 0;
  };
  if (read_pattern_file({.path = path, .format = format, .need_frames = true}, on_block,
                        keep_open) != 0) {
    return nullptr;
  }
  if (length == 0) {
    cli::failure(cli::input_name(path) +
                 ": the pattern holds no frame, so there is no word to "
                 "start again from");
    return nullptr;
  }
  return std::make_unique<PatternLoop>(std::move(bits), length);
}

}  // namespace quarnel

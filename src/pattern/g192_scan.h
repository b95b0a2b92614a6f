// Reads a file that should be a g192 pattern as quarnel would, and, when it
// is not one, works out what it looks like: all in one streaming pass, so a
// pipe can be diagnosed too.
#pragma once

#include <cstdint>
#include <string>

#include "pattern/burst_stats.h"

namespace quarnel {

enum class G192Cause {
  none,               // quarnel accepts the file
  big_endian,         // every word valid once its bytes are swapped
  byte_oriented,      // every byte is 0x20 or 0x21
  bit_error_pattern,  // 0x6B21 headers followed by soft bits 0x007F/0x0081
  unknown,
};

struct G192Scan {
  int error = 0;            // errno of a failed read
  std::uint64_t words = 0;  // whole words in the file
  bool odd_trailing_byte = false;
  std::uint64_t invalid_frame = 0;  // first invalid word, from 1; 0 if none
  std::uint16_t invalid_word = 0;
  G192Cause cause = G192Cause::none;
};

// Reads `fd` to its end. Every frame before the first invalid word goes to
// `stats` (which the caller finishes).
G192Scan scan_g192(int fd, BurstStats& stats) noexcept;

// One line that explains the cause, with the command that fixes it when
// there is one. `path` is the file as given; `-` for standard input.
std::string explain_g192_cause(G192Cause cause, const std::string& path);

}  // namespace quarnel

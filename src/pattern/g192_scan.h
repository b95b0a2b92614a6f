// Reads a file that should be a g192 pattern as quarnel would, and, when it
// is not one, works out what it looks like: all in one streaming pass, so a
// pipe can be diagnosed too. What to tell the user is g192_report's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "pattern/burst_stats.h"

namespace quarnel {

enum class G192Cause {
  none,               // quarnel accepts the file
  big_endian,         // every word valid once its bytes are swapped
  byte_oriented,      // every byte is 0x20 or 0x21
  text,               // the text form: '.', 'X', spaces, '#' lines
  bit_error_pattern,  // soft bits 0x007F/0x0081, with 0x6B21 frame headers or without
  unknown,
};

struct G192Scan {
  int error = 0;            // errno of a failed read
  std::uint64_t words = 0;  // whole words read
  bool odd_trailing_byte = false;
  std::uint64_t invalid_frame = 0;  // first invalid word, from 1; 0 if none
  std::uint16_t invalid_word = 0;
  G192Cause cause = G192Cause::none;
};

// Reads `fd` to its end, or its first `limit` words. Every frame before the
// first invalid word goes to on_block(erased, count), a block at a time.
G192Scan scan_g192(int fd, const std::function<void(const unsigned char*, std::size_t)>& on_block,
                   std::uint64_t limit = UINT64_MAX);
// The same, with the frames going to `stats` (which the caller finishes).
G192Scan scan_g192(int fd, BurstStats& stats, std::uint64_t limit = UINT64_MAX);

}  // namespace quarnel

// The step from one input block to the next that a storage file's loop and
// an Ogg file's page reader both take: the bytes of a frame or page that
// the block's end cut short go just before the next block's read, so that
// the unit is whole there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quarnel {

// Moves block[at, have) to end where `next`'s read begins, `room` bytes in
// (at most `room` bytes carried), and `block_offset`, the input offset of a
// block's first byte, from `block`'s to `next`'s. Returns where the carried
// bytes begin in `next`.
inline std::size_t carry_into(const unsigned char* block, std::size_t at, std::size_t have,
                              unsigned char* next, std::size_t room,
                              std::int64_t& block_offset) noexcept {
  const std::size_t carried = have - at;
  std::memcpy(next + room - carried, block + at, carried);
  block_offset += static_cast<std::int64_t>(at) - static_cast<std::int64_t>(room - carried);
  return room - carried;
}

}  // namespace quarnel

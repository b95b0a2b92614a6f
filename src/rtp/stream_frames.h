// From a stream's packets to its frames, slot by slot. A packet with
// timestamp T carries its frames from slot (T - T0) / SAMPLES_PER_FRAME on,
// T0 the first packet's; a lost packet erases as many slots as the packet
// before it carried, from the slot after that packet's last; slots no
// packet covers while no packet is missing are silence (discontinuous
// transmission) and received. A late or unreadable packet's frames are
// erased, and so is a frame its sender marked damaged.
#pragma once

#include <cstdint>
#include <functional>

#include "rtp/rtp_stream.h"

namespace quarnel::rtp {

struct FrameTally {
  std::uint64_t frames = 0;
  std::uint64_t erased = 0;
};

// Calls `put(erased, count)` for runs of frames in order; returns what it
// put. `samples_per_frame` is at least 1.
FrameTally walk_frames(const RtpStream& stream, std::uint64_t samples_per_frame,
                       const std::function<void(bool erased, std::uint64_t count)>& put);

}  // namespace quarnel::rtp

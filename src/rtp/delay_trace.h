// --delay-trace: one stream's packets in sequence order, each with its
// media time, arrival, network delay and the playout delay its jitter
// buffer had in force, as CSV for plot and for scripts:
//
//   seq,media_ms,arrival_ms,network_delay_ms,playout_delay_ms,late
//
// Times are milliseconds with six decimals. Media times count from the
// first packet's timestamp, arrivals from its arrival; both delays from
// the stream's smallest network delay, so a packet is late exactly when
// its network delay is above the playout delay. A lost packet has no
// arrival, network delay or late flag; its media time follows the packet
// before it, and the playout delay is the one in force then.
#pragma once

#include <cstdint>
#include <string>

#include "rtp/rtp_stream.h"

namespace quarnel::rtp {

inline constexpr const char* DELAY_TRACE_HEADER =
    "seq,media_ms,arrival_ms,network_delay_ms,playout_delay_ms,late";

// Writes the trace of `stream`, whose jitter buffer kept its arrivals, to
// `fd`: 0, or the errno of the first write that failed.
[[nodiscard]] int write_delay_trace(int fd, const RtpStream& stream,
                                    std::uint64_t samples_per_frame,
                                    std::uint32_t frames_per_packet);

}  // namespace quarnel::rtp

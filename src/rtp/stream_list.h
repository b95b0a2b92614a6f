// rtp --list: a line per stream, or a JSON array.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "rtp/rtp_stream.h"
#include "rtp/stream_table.h"

namespace quarnel::rtp {

// "0x1234abcd"
[[nodiscard]] std::string format_ssrc(std::uint32_t ssrc);
// "2026-12-22T05:00:00.000000Z"
[[nodiscard]] std::string format_time(std::int64_t ns);

// Beside the counts, what a user needs to choose the settings: the packet
// time (the median arrival spacing), the frames per packet its timestamps
// say at the frame duration of the stream's clock, the clock rate its
// timestamps run at against the arrival times, and the interarrival
// jitter (RFC 3550, 6.4.1), at the stream's clock rate.
// The packets of other payload types than its audio, by type: "101:12,13:3"
// ("+N" for the types past the first few), or "" for none.
[[nodiscard]] std::string other_types_text(const RtpStream& stream);

void print_stream_table(std::FILE* out, const std::vector<const RtpStream*>& streams);
// An Opus stream's object also has opus_packet_ms, its packets' times
// from the table.
void print_stream_json(std::FILE* out, const std::vector<const RtpStream*>& streams,
                       const StreamTable& table);

}  // namespace quarnel::rtp

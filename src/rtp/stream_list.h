// rtp --list: a line per stream, or a JSON array.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "rtp/rtp_stream.h"

namespace quarnel::rtp {

// "0x1234abcd"
[[nodiscard]] std::string format_ssrc(std::uint32_t ssrc);
// "2026-12-22T05:00:00.000000Z"
[[nodiscard]] std::string format_time(std::int64_t ns);

void print_stream_table(std::FILE* out, const std::vector<const RtpStream*>& streams);
void print_stream_json(std::FILE* out, const std::vector<const RtpStream*>& streams);

}  // namespace quarnel::rtp

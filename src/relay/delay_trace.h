// A delay trace as rtp writes one: a header line, then a row a packet,
//   extended sequence number, media time (ms), arrival (ms, empty for a
//   lost packet), network delay (ms), playout delay (ms), late (1 or 0,
//   empty for a lost packet)
// of which the relay reads the network delay, in nanoseconds, row by row.
// A lost packet's row has no delay and is passed over. Delays are relative
// to a reference the trace chose, so some may be below 0: then every delay
// is raised by the same amount, so that the smallest is 0 and the
// differences between them, which are the jitter and the reordering, stay.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quarnel::relay {

struct DelayTrace {
  std::vector<std::int64_t> delays;  // nanoseconds, 0 or more
  std::int64_t raised_by = 0;        // nanoseconds added to every delay
};

// The trace at `path` ("-" for standard input), or none after the message
// that says what is wrong with it.
std::optional<DelayTrace> read_delay_trace(std::string_view path);

// A number of milliseconds as the trace writes it ("12", "-0.5", "3.125"),
// in nanoseconds rounded to the nearest; none when it is not one.
std::optional<std::int64_t> trace_milliseconds(std::string_view text);

}  // namespace quarnel::relay

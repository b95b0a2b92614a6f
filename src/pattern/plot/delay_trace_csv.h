// The delay trace that quarnel-pattern rtp --delay-trace writes, read one
// row at a time:
//
//   seq,media_ms,arrival_ms,network_delay_ms,playout_delay_ms,late
//   0,0.000000,0.000000,12.500000,40.000000,0
//   1,20.000000,,,40.000000,
//
// one row a packet in sequence order; a lost packet has no arrival,
// network delay or late flag. Anything else stops the read with the line
// and what is wrong with it, as a measure file's mistakes do.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

struct DelayRow {
  std::int64_t sequence = 0;
  double media_ms = 0;
  std::optional<double> network_ms;  // none for a lost packet
  double playout_ms = 0;
  bool late = false;
};

inline constexpr std::size_t DELAY_TRACE_MAX_LINE = 512;

// Calls on_row for every row of `fd`, named `name` in messages. "" when
// the whole file was read, else what stopped it ("NAME: line 3: ...").
[[nodiscard]] std::string read_delay_trace_csv(int fd, std::string_view name,
                                               const std::function<void(const DelayRow&)>& on_row);

}  // namespace quarnel

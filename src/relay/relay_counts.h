// What a relay did with the datagrams of one direction: every datagram
// received is forwarded, dropped (by the pattern, by the full queue, too
// long), failed to send, or still held when the relay stopped.
#pragma once

#include <cstdint>

namespace quarnel::relay {

struct RelayCounts {
  std::uint64_t received = 0;
  std::uint64_t forwarded = 0;
  std::uint64_t dropped_by_pattern = 0;
  std::uint64_t dropped_by_queue = 0;  // the delay queue was full
  std::uint64_t oversized = 0;         // longer than 65,507 bytes: dropped
  std::uint64_t send_errors = 0;       // could not be sent, even after an ICMP error was taken
  std::uint64_t unsent_at_stop = 0;    // still held for their delay when the relay stopped
  std::uint64_t delayed = 0;           // held for a delay above 0 before they left
  std::uint64_t unreachable = 0;       // ICMP errors from the destination (port unreachable)
  std::uint64_t wraps = 0;             // times the pattern started again from its first word
  // With --rtp, forwarded untouched and given no word:
  std::uint64_t not_rtp = 0;       // not RTP version 2 with its fixed header
  std::uint64_t other_stream = 0;  // RTP of another SSRC than the first packet's
  std::uint64_t unnumbered = 0;  // numbered before the first packet, or too far behind the highest
  // With a reverse direction: datagrams from the destination before any
  // source had sent, which have nowhere to go: dropped.
  std::uint64_t no_source = 0;
  std::uint64_t delay_wraps = 0;  // times the delay trace started again from its first row
};

}  // namespace quarnel::relay

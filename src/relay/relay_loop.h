// The relay itself: datagrams read in batches from the listening socket,
// each forwarded to the destination or dropped as its fate says, held for
// its delay in a bounded queue ordered by due time, and sent in batches;
// with a reverse direction, datagrams from the destination go back to the
// last source the same way. It runs until a stop: SIGINT or SIGTERM, the
// duration's end, or the count's last datagram (whose queue then empties
// at its due times).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "relay/datagram_fates.h"
#include "relay/delay_schedule.h"
#include "relay/relay_counts.h"
#include "relay/socket_address.h"

namespace quarnel::relay {

// The most a UDP datagram over IPv4 carries; longer ones are dropped.
inline constexpr std::size_t MAX_DATAGRAM = 65507;
// The bytes of the datagrams held for their delay, at most, beside their
// count: each is held in memory of its own size, so 10,000 of the
// largest would take 655 MB. 64 MiB holds the default count of datagrams
// of up to 6.7 KB each, far above voice (about 200 bytes) or video (at
// most an MTU).
inline constexpr std::size_t MAX_QUEUE_BYTES = std::size_t{64} << 20U;

struct DirectionPlan {
  std::unique_ptr<DatagramFates> fates;
  bool rtp = false;  // fates by RTP sequence number, not by arrival
  DelaySchedule delays;
  std::size_t queue = 10000;  // datagrams held at most (and MAX_QUEUE_BYTES)
};

struct RelayPlan {
  SocketAddress listen;
  SocketAddress to;
  DirectionPlan forward;
  std::optional<DirectionPlan> reverse;
  std::optional<std::uint64_t> count;       // stop after this many datagrams in
  std::optional<std::int64_t> duration_ns;  // stop after this long
};

struct RelayOutcome {
  RelayCounts forward;
  RelayCounts reverse;
  std::string failure;  // why the relay could not start or go on; empty when it ran
};

RelayOutcome run_relay(RelayPlan& plan);

}  // namespace quarnel::relay

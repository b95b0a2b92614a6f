// The developers' switch that turns every fast path off. Each fast path
// (rtp's plain-packet reading, quarnel's storage frame loop, plot's choice
// of rate method, the relay's batches of datagrams) has a slower twin that
// must give the same bytes; tests and fuzz targets run both and compare.
// The switch is no option, so that no user meets it in the help, the
// completion or the manual: each program reads QUARNEL_SLOW_PATHS from its
// environment once, at start-up, and any value but an empty one turns the
// fast paths off. It lives at the bottom of the layers, beside the
// descriptor I/O, because every program reads it.
#pragma once

#include <cstdlib>

namespace quarnel::io {

inline constexpr const char* SLOW_PATHS_VARIABLE = "QUARNEL_SLOW_PATHS";

[[nodiscard]] inline bool fast_paths_wanted() noexcept {
  const char* value = std::getenv(SLOW_PATHS_VARIABLE);
  return value == nullptr || *value == '\0';
}

}  // namespace quarnel::io

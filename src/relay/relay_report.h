// The report a relay prints when it stops: what it did with the datagrams
// of each direction, as a table or one JSON object.
#pragma once

#include <optional>

#include "numbers/figures.h"
#include "relay/relay_counts.h"

namespace quarnel::relay {

struct ReportShape {
  bool rtp = false;      // the --rtp lines
  bool reverse = false;  // a second direction
};

void print_relay_report(const RelayCounts& forward, const RelayCounts& reverse, ReportShape shape,
                        ReportForm form);

}  // namespace quarnel::relay

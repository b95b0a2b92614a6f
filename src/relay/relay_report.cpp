#include "relay/relay_report.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace quarnel::relay {

namespace {

struct Line {
  const char* label;  // in the table
  const char* key;    // in JSON
  std::uint64_t RelayCounts::*count;
  bool rtp_only;
};

// In the order a datagram's story is told: it comes, then goes or is
// dropped; then what happened along the way.
constexpr Line LINES[] = {
    {"received", "received", &RelayCounts::received, false},
    {"forwarded", "forwarded", &RelayCounts::forwarded, false},
    {"dropped by the pattern", "dropped_by_pattern", &RelayCounts::dropped_by_pattern, false},
    {"dropped by the full queue", "dropped_by_queue", &RelayCounts::dropped_by_queue, false},
    {"dropped as too long", "oversized", &RelayCounts::oversized, false},
    {"not sent (send errors)", "send_errors", &RelayCounts::send_errors, false},
    {"held at the stop", "unsent_at_stop", &RelayCounts::unsent_at_stop, false},
    {"no source to go back to", "no_source", &RelayCounts::no_source, false},
    {"delayed", "delayed", &RelayCounts::delayed, false},
    {"ICMP errors (unreachable)", "unreachable", &RelayCounts::unreachable, false},
    {"pattern wraps", "wraps", &RelayCounts::wraps, false},
    {"delay trace wraps", "delay_wraps", &RelayCounts::delay_wraps, false},
    {"not RTP, untouched", "not_rtp", &RelayCounts::not_rtp, true},
    {"other SSRC, untouched", "other_stream", &RelayCounts::other_stream, true},
    {"stray or early, untouched", "unnumbered", &RelayCounts::unnumbered, true},
};

void print_table(const RelayCounts& counts, const char* heading, bool rtp) {
  if (heading != nullptr) {
    std::printf("%s\n", heading);
  }
  for (const Line& line : LINES) {
    if (!line.rtp_only || rtp) {
      std::printf("  %-28s %" PRIu64 "\n", line.label, counts.*line.count);
    }
  }
}

std::string json_counts(const RelayCounts& counts, bool rtp) {
  std::string text = "{";
  for (const Line& line : LINES) {
    if (line.rtp_only && !rtp) {
      continue;
    }
    if (text.size() > 1) {
      text += ", ";
    }
    text += std::string("\"") + line.key + "\": " + std::to_string(counts.*line.count);
  }
  return text + "}";
}

}  // namespace

void print_relay_report(const RelayCounts& forward, const RelayCounts& reverse, ReportShape shape,
                        ReportForm form) {
  if (form == ReportForm::json) {
    std::printf("{\"forward\": %s, \"reverse\": %s}\n", json_counts(forward, shape.rtp).c_str(),
                shape.reverse ? json_counts(reverse, shape.rtp).c_str() : "null");
    return;
  }
  print_table(forward, shape.reverse ? "forward (to --to)" : nullptr, shape.rtp);
  if (shape.reverse) {
    print_table(reverse, "reverse (back to the last source)", shape.rtp);
  }
}

}  // namespace quarnel::relay

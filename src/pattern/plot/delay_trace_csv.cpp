#include "pattern/plot/delay_trace_csv.h"

#include <charconv>
#include <cmath>

#include "pattern/plot/csv_lines.h"
#include "pattern/plot/svg_text.h"

namespace quarnel {

namespace {

constexpr std::string_view HEADER =
    "seq,media_ms,arrival_ms,network_delay_ms,playout_delay_ms,late";
constexpr std::size_t FIELDS = 6;

// A finite decimal number, the whole field.
bool read_number(std::string_view text, double& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
         std::isfinite(value);
}

// One row, checked against the rows before it.
class TraceRows {
 public:
  explicit TraceRows(const std::function<void(const DelayRow&)>& on_row) : on_row_(on_row) {}

  // The row's fields. "" or the mistake.
  std::string row(std::span<const std::string_view> fields) {
    DelayRow row;
    const std::string_view sequence = fields[0];
    const auto [end, error] =
        std::from_chars(sequence.data(), sequence.data() + sequence.size(), row.sequence);
    if (sequence.empty() || error != std::errc() || end != sequence.data() + sequence.size()) {
      return "seq '" + well_formed_utf8(sequence) + "' is not a sequence number";
    }
    if (rows_ > 0 && row.sequence != previous_ + 1) {
      return "seq " + std::to_string(row.sequence) + " where " + std::to_string(previous_ + 1) +
             " is expected";
    }
    double arrival = 0;
    double network = 0;
    const bool received = !fields[2].empty();
    if (!read_number(fields[1], row.media_ms)) {
      return "media_ms '" + well_formed_utf8(fields[1]) + "' is not a number";
    }
    if (received != !fields[3].empty() || received != !fields[5].empty()) {
      return "a packet has arrival_ms, network_delay_ms and late all, or none of them";
    }
    if (received && (!read_number(fields[2], arrival) || !read_number(fields[3], network))) {
      return "arrival_ms or network_delay_ms is not a number";
    }
    if (!read_number(fields[4], row.playout_ms)) {
      return "playout_delay_ms '" + well_formed_utf8(fields[4]) + "' is not a number";
    }
    if (received && fields[5] != "0" && fields[5] != "1") {
      return "late '" + well_formed_utf8(fields[5]) + "' is neither 0 nor 1";
    }
    if (received) {
      row.network_ms = network;
      row.late = fields[5] == "1";
    }
    previous_ = row.sequence;
    ++rows_;
    on_row_(row);
    return "";
  }

 private:
  const std::function<void(const DelayRow&)>& on_row_;
  std::uint64_t rows_ = 0;
  std::int64_t previous_ = 0;
};

}  // namespace

std::string read_delay_trace_csv(int fd, std::string_view name,
                                 const std::function<void(const DelayRow&)>& on_row) {
  TraceRows rows(on_row);
  return read_csv_table(fd, name,
                        {.header = HEADER,
                         .fields = FIELDS,
                         .max_line = DELAY_TRACE_MAX_LINE,
                         .kind = "a delay trace"},
                        [&](std::span<const std::string_view> fields) { return rows.row(fields); });
}

}  // namespace quarnel

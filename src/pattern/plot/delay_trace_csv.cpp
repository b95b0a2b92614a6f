#include "pattern/plot/delay_trace_csv.h"

#include <array>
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

class TraceReader {
 public:
  TraceReader(std::string_view name, const std::function<void(const DelayRow&)>& on_row)
      : name_(name), on_row_(on_row) {}

  std::string line(std::string_view text) {
    ++line_;
    if (line_ == 1) {
      return text == HEADER ? "" : at_line("the header is not '" + std::string(HEADER) + "'");
    }
    std::array<std::string_view, FIELDS> fields;
    std::size_t count = 0;
    for (std::size_t from = 0;;) {
      const std::size_t comma = text.find(',', from);
      if (count == FIELDS) {
        return at_line("more than " + std::to_string(FIELDS) + " fields");
      }
      fields[count++] = text.substr(from, comma == std::string_view::npos ? comma : comma - from);
      if (comma == std::string_view::npos) {
        break;
      }
      from = comma + 1;
    }
    if (count < FIELDS) {
      return at_line(std::to_string(count) + " fields where " + std::to_string(FIELDS) +
                     " are expected");
    }
    DelayRow row;
    const std::string_view sequence = fields[0];
    const auto [end, error] =
        std::from_chars(sequence.data(), sequence.data() + sequence.size(), row.sequence);
    if (sequence.empty() || error != std::errc() || end != sequence.data() + sequence.size()) {
      return at_line("seq '" + well_formed_utf8(sequence) + "' is not a sequence number");
    }
    if (rows_ > 0 && row.sequence != previous_ + 1) {
      return at_line("seq " + std::to_string(row.sequence) + " where " +
                     std::to_string(previous_ + 1) + " is expected");
    }
    double arrival = 0;
    double network = 0;
    const bool received = !fields[2].empty();
    if (!read_number(fields[1], row.media_ms)) {
      return at_line("media_ms '" + well_formed_utf8(fields[1]) + "' is not a number");
    }
    if (received != !fields[3].empty() || received != !fields[5].empty()) {
      return at_line("a packet has arrival_ms, network_delay_ms and late all, or none of them");
    }
    if (received && (!read_number(fields[2], arrival) || !read_number(fields[3], network))) {
      return at_line("arrival_ms or network_delay_ms is not a number");
    }
    if (!read_number(fields[4], row.playout_ms)) {
      return at_line("playout_delay_ms '" + well_formed_utf8(fields[4]) + "' is not a number");
    }
    if (received && fields[5] != "0" && fields[5] != "1") {
      return at_line("late '" + well_formed_utf8(fields[5]) + "' is neither 0 nor 1");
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

  std::string too_long() {
    ++line_;
    return at_line("longer than " + std::to_string(DELAY_TRACE_MAX_LINE) + " bytes");
  }
  [[nodiscard]] std::uint64_t lines() const noexcept { return line_; }

 private:
  [[nodiscard]] std::string at_line(const std::string& what) const {
    return std::string(name_) + ": line " + std::to_string(line_) + ": " + what;
  }

  std::string_view name_;
  const std::function<void(const DelayRow&)>& on_row_;
  std::uint64_t line_ = 0;
  std::uint64_t rows_ = 0;
  std::int64_t previous_ = 0;
};

}  // namespace

std::string read_delay_trace_csv(int fd, std::string_view name,
                                 const std::function<void(const DelayRow&)>& on_row) {
  TraceReader rows(name, on_row);
  if (std::string mistake = read_csv_lines(
          fd, name, DELAY_TRACE_MAX_LINE, [&](std::string_view text) { return rows.line(text); },
          [&] { return rows.too_long(); });
      !mistake.empty()) {
    return mistake;
  }
  if (rows.lines() == 0) {
    return std::string(name) + ": empty; a delay trace starts with the header '" +
           std::string(HEADER) + "'";
  }
  return "";
}

}  // namespace quarnel

#include "relay/delay_trace.h"

#include <algorithm>
#include <string>

#include "cli/files.h"
#include "cli/messages.h"
#include "cli/numbers.h"
#include "io/buffered_reader.h"

namespace quarnel::relay {

namespace {

constexpr std::size_t NETWORK_DELAY_COLUMN = 3;
// A row longer than this is not a row of a trace.
constexpr std::size_t MAX_LINE = 4096;
// Far beyond any network's delay (a day), and so far from overflow.
constexpr std::int64_t MAX_DELAY_NS = 86'400'000'000'000;

std::string_view column(std::string_view line, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) {
      return {};
    }
    line.remove_prefix(comma + 1);
  }
  return line.substr(0, line.find(','));
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::optional<std::int64_t> trace_milliseconds(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) {
    text.remove_prefix(1);
  }
  const std::optional<Decimal> value = parse_decimal(text, 9);
  if (!value) {
    return std::nullopt;
  }
  const Uint128 ns = (Uint128{value->numerator} * 2'000'000 + value->denominator) /
                     (Uint128{value->denominator} * 2);
  if (ns > static_cast<Uint128>(MAX_DELAY_NS)) {
    return std::nullopt;
  }
  const auto magnitude = static_cast<std::int64_t>(ns);
  return negative ? -magnitude : magnitude;
}

std::optional<DelayTrace> read_delay_trace(std::string_view path) {
  const io::FileDescriptor input = cli::open_input(path);
  if (!input.is_open()) {
    return std::nullopt;
  }
  const std::string name = cli::input_name(path);
  io::BufferedReader reader(input.get());
  DelayTrace trace;
  std::string line;
  std::uint64_t number = 0;
  const auto fail = [&](const std::string& why) {
    cli::failure(name + " line " + std::to_string(number) + ": " + why);
    return std::nullopt;
  };
  bool ended = false;
  while (!ended) {
    line.clear();
    // One line, without its newline; the last may have none.
    while (true) {
      if (reader.available() == 0 && !reader.fill(1)) {
        if (reader.error() != 0) {
          cli::file_failure(name, reader.error());
          return std::nullopt;
        }
        ended = true;
        break;
      }
      const auto* start = reinterpret_cast<const char*>(reader.data());
      const std::string_view block(start, reader.available());
      const std::size_t newline = block.find('\n');
      line.append(block.substr(0, newline));
      reader.consume(newline == std::string_view::npos ? block.size() : newline + 1);
      if (line.size() > MAX_LINE) {
        ++number;
        return fail("longer than " + std::to_string(MAX_LINE) + " bytes: not a delay trace");
      }
      if (newline != std::string_view::npos) {
        break;
      }
    }
    if (ended && line.empty()) {
      break;
    }
    // The header names the columns; rows follow it.
    if (++number == 1) {
      continue;
    }
    const std::string_view row = trimmed(line);
    if (row.empty()) {
      continue;
    }
    if (std::count(row.begin(), row.end(), ',') < static_cast<long>(NETWORK_DELAY_COLUMN)) {
      return fail(
          "fewer than 4 columns (sequence number, media time, arrival, network delay, "
          "...)");
    }
    const std::string_view delay = trimmed(column(row, NETWORK_DELAY_COLUMN));
    if (delay.empty()) {
      continue;  // a lost packet: no delay
    }
    const std::optional<std::int64_t> ns = trace_milliseconds(delay);
    if (!ns) {
      return fail("the network delay " + cli::quoted(delay) +
                  " is not a number of milliseconds within a day");
    }
    trace.delays.push_back(*ns);
  }
  if (trace.delays.empty()) {
    cli::failure(name + ": no packet with a network delay (a header line, then a row a packet)");
    return std::nullopt;
  }
  const std::int64_t smallest = *std::min_element(trace.delays.begin(), trace.delays.end());
  if (smallest < 0) {
    trace.raised_by = -smallest;
    for (std::int64_t& delay : trace.delays) {
      delay += trace.raised_by;
    }
  }
  return trace;
}

}  // namespace quarnel::relay

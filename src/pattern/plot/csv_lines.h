// The lines of a CSV file that plot reads, one at a time, so that memory
// does not grow with the file: each without its end (LF, or CRLF), the
// last one even without an end, none longer than a limit; and the tables
// plot reads that way, a header line and rows of a fixed number of fields.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace quarnel {

// Calls on_line for every line of `fd`, named `name` in messages, until it
// returns a mistake. "" when the whole file was read; else that mistake,
// the read's failure, or `too_long()` for a line longer than `max_line`.
[[nodiscard]] std::string read_csv_lines(
    int fd, std::string_view name, std::size_t max_line,
    const std::function<std::string(std::string_view)>& on_line,
    const std::function<std::string()>& too_long);

// A table of rows under a fixed header line, each row of `fields` fields.
struct CsvTable {
  std::string_view header;
  std::size_t fields;
  std::size_t max_line;
  std::string_view kind;  // "a delay trace": what an empty file should have been
};

// Reads `table` from `fd`: the first line must be its header, and every
// further line is split into its fields and given to on_row, which
// returns "" or what is wrong with the row. A mistake in a line is said
// as "NAME: line N: what"; "" when the whole file was read.
[[nodiscard]] std::string read_csv_table(
    int fd, std::string_view name, const CsvTable& table,
    const std::function<std::string(std::span<const std::string_view>)>& on_row);

}  // namespace quarnel

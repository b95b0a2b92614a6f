// The lines of a CSV file that plot reads, one at a time, so that memory
// does not grow with the file: each without its end (LF, or CRLF), the
// last one even without an end, none longer than a limit.
#pragma once

#include <cstddef>
#include <functional>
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

}  // namespace quarnel

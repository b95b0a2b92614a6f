#include "pattern/plot/csv_lines.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace quarnel {

std::string read_csv_lines(int fd, std::string_view name, std::size_t max_line,
                           const std::function<std::string(std::string_view)>& on_line,
                           const std::function<std::string()>& too_long) {
  const auto line = [&](std::string_view text) {
    if (!text.empty() && text.back() == '\r') {
      text.remove_suffix(1);
    }
    return on_line(text);
  };
  char buffer[65536];
  std::string partial;  // a line split across reads, at most max_line
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::string(name) + ": " + std::strerror(errno);
    }
    if (got == 0) {
      break;
    }
    std::string_view block(buffer, static_cast<std::size_t>(got));
    for (;;) {
      const std::size_t end = block.find('\n');
      const std::string_view piece = block.substr(0, end);
      if (partial.size() + piece.size() > max_line) {
        return too_long();
      }
      if (end == std::string_view::npos) {
        partial += piece;
        break;
      }
      std::string mistake;
      if (partial.empty()) {
        mistake = line(piece);
      } else {
        partial += piece;
        mistake = line(partial);
        partial.clear();
      }
      if (!mistake.empty()) {
        return mistake;
      }
      block.remove_prefix(end + 1);
    }
  }
  if (!partial.empty()) {  // the last line without its end
    return line(partial);
  }
  return "";
}

std::string read_csv_table(
    int fd, std::string_view name, const CsvTable& table,
    const std::function<std::string(std::span<const std::string_view>)>& on_row) {
  std::uint64_t line = 0;
  const auto at_line = [&](const std::string& what) {
    return std::string(name) + ": line " + std::to_string(line) + ": " + what;
  };
  std::vector<std::string_view> fields(table.fields);
  const auto read_line = [&](std::string_view text) -> std::string {
    ++line;
    if (line == 1) {
      return text == table.header
                 ? ""
                 : at_line("the header is not '" + std::string(table.header) + "'");
    }
    std::size_t count = 0;
    for (std::size_t from = 0;;) {
      const std::size_t comma = text.find(',', from);
      if (count == table.fields) {
        return at_line("more than " + std::to_string(table.fields) + " fields");
      }
      fields[count++] = text.substr(from, comma == std::string_view::npos ? comma : comma - from);
      if (comma == std::string_view::npos) {
        break;
      }
      from = comma + 1;
    }
    if (count < table.fields) {
      return at_line(std::to_string(count) + " fields where " + std::to_string(table.fields) +
                     " are expected");
    }
    std::string mistake = on_row(fields);
    return mistake.empty() ? mistake : at_line(mistake);
  };
  const auto too_long = [&] {
    ++line;
    return at_line("longer than " + std::to_string(table.max_line) + " bytes");
  };
  if (std::string mistake = read_csv_lines(fd, name, table.max_line, read_line, too_long);
      !mistake.empty()) {
    return mistake;
  }
  if (line == 0) {
    return std::string(name) + ": empty; " + std::string(table.kind) + " starts with the header '" +
           std::string(table.header) + "'";
  }
  return "";
}

}  // namespace quarnel

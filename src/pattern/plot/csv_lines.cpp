#include "pattern/plot/csv_lines.h"

#include <cerrno>
#include <cstring>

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

}  // namespace quarnel

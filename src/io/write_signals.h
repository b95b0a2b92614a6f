// Writes that would end the program by signal: to a pipe whose reader has
// gone (SIGPIPE) and beyond the file-size limit of `ulimit -f` (SIGXFSZ).
// Either would stop a run without a word, in the middle of a file. With
// both ignored, the write fails instead (EPIPE, EFBIG), and the program
// reports it, names the file and keeps an old one, as for a full disk.
#pragma once

#include <csignal>

namespace quarnel::io {

inline void make_write_signals_failures() noexcept {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace quarnel::io

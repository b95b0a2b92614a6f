// The files of a subcommand: its input, the output it writes, and standard
// output for its reports. Each reports its own failures through the
// messages of messages.h.
//
// An output is written whole or not at all: a regular file is replaced only
// once its last byte is written (io/replacement_file.h); standard output
// ("-"), pipes and devices are streams. An output that is the input's own
// file is refused before anything is written.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "io/file_descriptor.h"
#include "io/replacement_file.h"

namespace quarnel::cli {

// Makes sure descriptors 0, 1 and 2 are open, so that a file the program
// opens never takes the number of a closed standard stream: with standard
// output closed, an input opened as descriptor 1 would be written to as
// "-". A closed one is held by /dev/null opened the other way round, so
// that using it fails (EBADF) as using the closed stream would.
void hold_standard_streams() noexcept;

// "-" is standard input; anything else a path. On failure the message is
// printed and the descriptor returned is closed.
io::FileDescriptor open_input(std::string_view path);

class Output {
 public:
  // Opens OUTPUT (`path`, "-" for standard output), refused when it is the
  // file open as `input_fd` (-1: no input), named `input_path`. On failure
  // the message is printed and is_open() is false.
  static Output open(std::string_view path, int input_fd = -1, std::string_view input_path = {});
  // The same, refused when it is any of the files open as `input_fds`.
  static Output open(std::string_view path, std::span<const int> input_fds,
                     std::span<const std::string_view> input_paths);

  [[nodiscard]] bool is_open() const noexcept { return file_.is_open(); }
  [[nodiscard]] int fd() const noexcept { return file_.fd(); }
  [[nodiscard]] const std::string& name() const noexcept { return name_; }

  // After the last byte: `write_error` is the errno of the first failed
  // write, or 0. Puts the file in place and returns 0, or prints the first
  // failure of the writes, the close or the rename and returns EXIT_FAILED,
  // leaving a file that was there as it was.
  int finish(int write_error);

  // A pipe or terminal whose reader stopped early (EPIPE): for a program
  // that makes a pattern of its own (generate), that is the reader's
  // choice, as for `yes | head`, not a failure. The output is discarded.
  [[nodiscard]] bool reader_stopped(int write_error) noexcept;

 private:
  io::ReplacementFile file_;
  std::string name_;  // as messages name it
};

// Reports go through buffered standard output, checked once at the end: 0
// when everything reached it, else EXIT_FAILED after the message.
int finish_stdout();

}  // namespace quarnel::cli

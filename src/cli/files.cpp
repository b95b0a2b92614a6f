/*
 * Opens a subcommand's input and output and brings the output to its end, printing a message for
 * each failure on the way. Output::open first rules out an output that is also an input, then
 * wraps either a duplicate of standard output or a replacement file. The caller writes to fd() and
 * then calls finish() with its first write error, which commits or discards the file.
 * finish_stdout() does the same closing check for reports printed through stdio.
 */
#include "cli/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/messages.h"
#include "io/same_file.h"

namespace quarnel::cli {

namespace {

void report_clash(const std::string& output, std::string_view input) {
  failure(output + " is the same file as " + input_name(input) + "; refusing to overwrite it");
}

}  // namespace

void hold_standard_streams() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    // The lowest free number is taken, and every lower one is open by now.
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      (void)::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    }
  }
}

io::FileDescriptor open_input(std::string_view path) {
  const std::string name(path);
  // Standard input is duplicated, so closing the returned descriptor leaves descriptor 0 open.
  // Only the exact text "-" means standard input; a file of that name can be given as "./-".
  io::FileDescriptor fd(path == "-" ? ::fcntl(0, F_DUPFD_CLOEXEC, 0)
                                    : ::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) {
    file_failure(input_name(path), errno);
  }
  return fd;
}

Output Output::open(std::string_view path, int input_fd, std::string_view input_path) {
  const int fds[] = {input_fd};
  const std::string_view paths[] = {input_path};
  // A negative input_fd gives empty spans, so no clash is looked for.
  const std::size_t inputs = input_fd >= 0 ? 1 : 0;
  return open(path, std::span<const int>(fds, inputs),
              std::span<const std::string_view>(paths, inputs));
}

Output Output::open(std::string_view path, std::span<const int> input_fds,
                    std::span<const std::string_view> input_paths) {
  Output output;
  output.name_ = output_name(path);
  if (path == "-") {
    // `convert f.192 - >> f.192` would read its own output without end.
    for (std::size_t i = 0; i < input_fds.size(); ++i) {
      if (io::is_same_regular_file(1, input_fds[i])) {
        report_clash(output.name_, input_paths[i]);
        return output;
      }
    }
    io::FileDescriptor fd(::fcntl(1, F_DUPFD_CLOEXEC, 0));
    if (!fd.is_open()) {
      file_failure(output.name_, errno);
      return output;
    }
    output.file_ = io::ReplacementFile::stream(std::move(fd));
    return output;
  }
  // A string_view need not end in a NUL, which the call below needs, hence the copy.
  const std::string name(path);
  io::ReplacementFile::Opened opened = io::ReplacementFile::open(name.c_str(), input_fds);
  // clash is an index into input_fds, so input_paths must list the same inputs in the same order.
  if (opened.clash >= 0) {
    report_clash(output.name_, input_paths[static_cast<std::size_t>(opened.clash)]);
  } else if (opened.error != 0 && !opened.folder.empty()) {
    // The file may be writable, its folder not: the new file is made there.
    failure(output.name_ + ": cannot create its replacement in " + opened.folder + ": " +
            std::strerror(opened.error));
  } else if (opened.error != 0) {
    file_failure(output.name_, opened.error);
  }
  // Leftovers are reported even when the open above failed.
  for (const std::string& leftover : opened.leftovers) {
    warning(leftover +
            " looks left over from an earlier run that was stopped before it could "
            "clean up; remove it unless a run is writing " +
            output.name_ + " now");
  }
  if (opened.file.is_open() && opened.other_links > 0) {
    warning(output.name_ + " has " + std::to_string(opened.other_links) + " other hard " +
            (opened.other_links == 1 ? "link" : "links") + "; " +
            (opened.other_links == 1 ? "it keeps" : "they keep") + " the old contents");
  }
  output.file_ = std::move(opened.file);
  return output;
}

int Output::finish(int write_error) {
  // An earlier write error takes precedence: the output is dropped without a commit, so a partly
  // written file never takes the old one's place.
  if (write_error != 0) {
    file_.discard();
    return file_failure(name_, write_error);
  }
  if (const int error = file_.commit(); error != 0) {
    return file_failure(name_, error);
  }
  return 0;
}

bool Output::reader_stopped(int write_error) noexcept {
  // For a replacement file, or any error but EPIPE, nothing is discarded here and the caller still
  // has to pass the error to finish().
  if (write_error != EPIPE || file_.is_replacement()) {
    return false;
  }
  file_.discard();
  return true;
}

int finish_stdout() {
  // fflush only vouches for what was still buffered; ferror also remembers a write that failed
  // earlier. errno may be 0 by then, so EIO stands in to give the message a reason.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
    return 0;
  }
  return file_failure(output_name("-"), errno != 0 ? errno : EIO);
}

}  // namespace quarnel::cli

#include "quarnel/output_bitstream.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include "io/file_descriptor.h"
#include "io/output_file.h"
#include "io/same_file.h"

namespace quarnel {

namespace {

void report_error(const char* text, int error) {
  errno = error;
  std::perror(text);
}

void report_clash(const RunPaths& paths, int clash) {
  std::fprintf(stderr, "Error: Output bit stream file %s is the same file as %s\n", paths.output,
               clash == 0 ? paths.input : paths.pattern);
}

// A file the user may not write stays refused, with the reason its opening
// gives, as when it was written in place: the replacement could otherwise
// be renamed over it.
bool may_write(const char* path) {
  struct stat info {};
  if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
    return true;
  }
  const io::FileDescriptor probe(::open(path, O_WRONLY | O_CLOEXEC));
  if (!probe.is_open()) {
    std::perror(path);
    return false;
  }
  return true;
}

// Writes over the file in place: for a file whose folder takes no new file
// beside it, the way it was always written.
io::ReplacementFile open_in_place(const RunPaths& paths, std::span<const int> input_fds) {
  io::OpenedOutput opened = io::open_output(paths.output, input_fds);
  if (opened.clash >= 0) {
    report_clash(paths, opened.clash);
  } else if (opened.error != 0) {
    report_error(paths.output, opened.error);
  }
  return io::ReplacementFile::stream(std::move(opened.file));
}

}  // namespace

bool output_is_an_input(const RunPaths& paths, std::span<const int> input_fds) {
  struct stat target {};
  if (::stat(paths.output, &target) != 0) {
    return false;
  }
  const int clash = io::clash_index(target, input_fds);
  if (clash >= 0) {
    report_clash(paths, clash);
  }
  return clash >= 0;
}

OutputBitstream OutputBitstream::open(const RunPaths& paths, std::span<const int> input_fds) {
  OutputBitstream output;
  if (!may_write(paths.output)) {
    return output;
  }
  // A sweep writes thousands of outputs to one folder, a run for each: no
  // run reads the whole folder for what a killed one left.
  io::ReplacementFile::Opened opened = io::ReplacementFile::open(
      paths.output, input_fds, io::ReplacementFile::Leftovers::not_looked_for);
  if (opened.clash >= 0) {
    report_clash(paths, opened.clash);
    return output;
  }
  if (opened.error != 0 && !opened.folder.empty()) {
    output.file_ = open_in_place(paths, input_fds);
    return output;
  }
  if (opened.error != 0) {
    report_error(paths.output, opened.error);
    return output;
  }
  if (opened.other_links > 0) {
    const bool one = opened.other_links == 1;
    std::fprintf(stderr,
                 "Warning: Output bit stream file %s has %" PRIu64
                 " other hard %s; %s the old "
                 "contents\n",
                 paths.output, opened.other_links, one ? "link" : "links",
                 one ? "it keeps" : "they keep");
  }
  output.file_ = std::move(opened.file);
  return output;
}

bool OutputBitstream::commit(const char* path) noexcept {
  if (const int error = file_.commit(); error != 0) {
    report_error(path, error);
    return false;
  }
  return true;
}

}  // namespace quarnel

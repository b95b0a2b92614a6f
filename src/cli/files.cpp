#include "cli/files.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/messages.h"

namespace quarnel::cli {

namespace {

bool same_regular_file(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && S_ISREG(first.st_mode) &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void report_clash(const std::string& output, std::string_view input) {
  failure(output + " is the same file as " + input_name(input) + "; refusing to overwrite it");
}

}  // namespace

io::FileDescriptor open_input(std::string_view path) {
  const std::string name(path);
  io::FileDescriptor fd(path == "-" ? ::fcntl(0, F_DUPFD_CLOEXEC, 0)
                                    : ::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) {
    file_failure(input_name(path), errno);
  }
  return fd;
}

bool look_up_input(std::string_view path, std::vector<InputFile>& files) {
  struct stat info {};
  const std::string name(path);
  if ((path == "-" ? ::fstat(0, &info) : ::stat(name.c_str(), &info)) != 0) {
    file_failure(input_name(path), errno);
    return false;
  }
  if (S_ISREG(info.st_mode)) {
    files.push_back({info.st_dev, info.st_ino, path});
  }
  return true;
}

Output Output::open(std::string_view path, std::span<const InputFile> inputs) {
  struct stat target {};
  const std::string name(path);
  if ((path == "-" ? ::fstat(1, &target) : ::stat(name.c_str(), &target)) == 0 &&
      S_ISREG(target.st_mode)) {
    for (const InputFile& input : inputs) {
      if (input.device == target.st_dev && input.inode == target.st_ino) {
        Output output;
        output.name_ = output_name(path);
        report_clash(output.name_, input.path);
        return output;
      }
    }
  }
  return open(path, std::span<const int>(), std::span<const std::string_view>());
}

Output Output::open(std::string_view path, int input_fd, std::string_view input_path) {
  const int fds[] = {input_fd};
  const std::string_view paths[] = {input_path};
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
      if (same_regular_file(1, input_fds[i])) {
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
  const std::string name(path);
  io::ReplacementFile::Opened opened = io::ReplacementFile::open(name.c_str(), input_fds);
  if (opened.clash >= 0) {
    report_clash(output.name_, input_paths[static_cast<std::size_t>(opened.clash)]);
  } else if (opened.error != 0) {
    file_failure(output.name_, opened.error);
  }
  output.file_ = std::move(opened.file);
  return output;
}

int Output::finish(int write_error) {
  if (write_error != 0) {
    file_.discard();
    return file_failure(name_, write_error);
  }
  if (const int error = file_.commit(); error != 0) {
    return file_failure(name_, error);
  }
  return 0;
}

int finish_stdout() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
    return 0;
  }
  return file_failure(output_name("-"), errno != 0 ? errno : EIO);
}

}  // namespace quarnel::cli

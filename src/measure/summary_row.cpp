#include "measure/summary_row.h"

#include <cerrno>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/messages.h"
#include "io/file_descriptor.h"
#include "io/same_file.h"
#include "io/transfer.h"
#include "numbers/figures.h"

namespace quarnel::measure {

namespace {

// RFC 4180: a field with a comma, a quote or a line break is quoted, its
// quotes doubled.
std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    return std::string(text);
  }
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') {
      quoted += '"';
    }
  }
  return quoted + "\"";
}

std::string db_or_empty(std::optional<double> value) {
  return value ? format_db(*value) : std::string();
}

}  // namespace

std::string summary_header() {
  return "pattern,reference,degraded,frames,erased_percent,lsd_mean_db,lsd_ci95_low_db,"
         "lsd_ci95_high_db,received_lsd_mean_db,received_lsd_ci95_low_db,"
         "received_lsd_ci95_high_db,erased_lsd_mean_db,recovery_lsd_mean_db,clean_lsd_mean_db,"
         "muted_percent\n";
}

std::string summary_row(const SummaryPaths& paths, const Measurement& m) {
  std::string row;
  bool first = true;
  const auto cell = [&row, &first](std::string_view text) {
    if (!first) {
      row += ',';
    }
    first = false;
    row += text;
  };
  cell(csv_field(paths.pattern));
  cell(csv_field(paths.reference));
  cell(csv_field(paths.degraded));
  cell(std::to_string(m.frames));
  const std::optional<double> erased_share = ratio(m.of(FrameClass::erased).frames(), m.frames);
  cell(erased_share ? format_figure(*erased_share * 100.0) : std::string());
  for (const MeanInterval& lsd : {call_distances(m), received_distances(m)}) {
    const std::optional<double> mean = lsd.mean();
    const std::optional<double> half = lsd.half_width_95();
    cell(db_or_empty(mean));
    cell(mean && half ? format_db(*mean - *half) : std::string());
    cell(mean && half ? format_db(*mean + *half) : std::string());
  }
  for (const FrameClass frame_class :
       {FrameClass::erased, FrameClass::recovery, FrameClass::clean}) {
    cell(db_or_empty(m.of(frame_class).mean_distance()));
  }
  const std::optional<double> muted = m.of(FrameClass::erased).muted_percent();
  cell(muted ? format_figure(*muted) : std::string());
  row += '\n';
  return row;
}

int check_summary_path(std::string_view path, std::span<const int> input_fds,
                       std::span<const std::string_view> input_paths) {
  if (path == "-") {
    return 0;
  }
  struct stat target {};
  if (::stat(std::string(path).c_str(), &target) != 0) {
    return 0;  // not there yet: no input
  }
  for (std::size_t i = 0; i < input_fds.size(); ++i) {
    if (io::is_same_regular_file(target, input_fds[i])) {
      return cli::failure(std::string(path) + " is the same file as " +
                          cli::input_name(input_paths[i]) + "; refusing to write into it");
    }
  }
  return 0;
}

int append_summary(std::string_view path, const SummaryPaths& paths, const Measurement& m) {
  const std::string row = summary_row(paths, m);
  if (path == "-") {
    const std::string text = summary_header() + row;
    std::fflush(stdout);
    if (const int error = io::write_all(STDOUT_FILENO, text.data(), text.size()); error != 0) {
      return cli::file_failure(cli::output_name(path), error);
    }
    return 0;
  }
  const std::string name(path);
  io::FileDescriptor file(::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (!file.is_open()) {
    return cli::file_failure(name, errno);
  }
  // The lock covers the look at the size and the write: of two runs that
  // find the file empty, one writes the header.
  int result = 0;
  while ((result = ::flock(file.get(), LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (result != 0) {
    return cli::file_failure(name, errno);
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    return cli::file_failure(name, errno);
  }
  const std::string text = status.st_size == 0 ? summary_header() + row : row;
  if (const int error = io::write_all(file.get(), text.data(), text.size()); error != 0) {
    return cli::file_failure(name, error);
  }
  if (::close(file.release()) != 0) {
    return cli::file_failure(name, errno);
  }
  return 0;
}

}  // namespace quarnel::measure

// --summary-csv: one row a run appended to a CSV file, for sweeps that run
// measure once per pattern (xargs -P, GNU parallel) and read the figures
// of every run from one file. A file that is new or empty gets the header
// first:
//   pattern,reference,degraded,frames,erased_percent,lsd_mean_db,
//   lsd_ci95_low_db,lsd_ci95_high_db,received_lsd_mean_db,
//   received_lsd_ci95_low_db,received_lsd_ci95_high_db,erased_lsd_mean_db,
//   recovery_lsd_mean_db,clean_lsd_mean_db,muted_percent
// (on one line). The paths are the operands as given, quoted as CSV
// quotes them where they hold a comma, a quote or a line break; a figure
// that does not exist (no active frame of its kind) is empty.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "measure/measure_report.h"

namespace quarnel::measure {

struct SummaryPaths {
  std::string_view pattern;
  std::string_view reference;
  std::string_view degraded;
};

// The header and the row of one run, each ending in a line break.
[[nodiscard]] std::string summary_header();
[[nodiscard]] std::string summary_row(const SummaryPaths& paths, const Measurement& measurement);

// 0 when `path` is not one of the files open as `input_fds`; else
// EXIT_FAILED after the message, before anything is measured.
int check_summary_path(std::string_view path, std::span<const int> input_fds,
                       std::span<const std::string_view> input_paths);

// Appends the row to `path` ("-": standard output, header first), under
// an exclusive lock, so that runs at the same time neither interleave
// their rows nor both write the header: 0, or EXIT_FAILED after the
// message.
int append_summary(std::string_view path, const SummaryPaths& paths,
                   const Measurement& measurement);

}  // namespace quarnel::measure

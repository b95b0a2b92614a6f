// quarnel-pattern check: does quarnel accept this pattern, and if not, why.

#include <cerrno>
#include <cstdio>

#include "pattern/burst_stats.h"
#include "pattern/command_line.h"
#include "pattern/commands.h"
#include "pattern/g192_report.h"
#include "pattern/g192_scan.h"

namespace quarnel {

// The scan fills the statistics while it reads, the report turns the scan's outcome into an exit
// status, and the summary is printed only when that status is 0.
int run_check(std::span<char* const> args) {
  static constexpr const char* HELP =
      "Usage: quarnel-pattern check PATTERN\n"
      "Exits 0 when quarnel accepts the g192 pattern PATTERN (- for standard input) and\n"
      "prints its frames, erased frames and rate. Otherwise exits 1 and tells the frame\n"
      "and value of the first invalid word, the likely cause and the command that fixes it.\n";
  int early_exit = 0;
  // With no option rules, --help and -h are the only options accepted; another word with a leading
  // dash is a usage error unless it is a lone dash or follows --.
  const std::optional<cli::ParsedArgs> parsed =
      cli::parse_args("check", HELP, args, {}, early_exit);
  if (!parsed) {
    return early_exit;
  }
  if (parsed->operands.size() != 1) {
    return cli::usage_error("check", "expected one PATTERN (a path, or - for standard input)");
  }
  const std::string_view path = parsed->operands[0];
  io::FileDescriptor input = cli::open_input(path);
  if (!input.is_open()) {
    return cli::EXIT_FAILED;
  }
  BurstStats stats;
  const G192Scan scan = scan_g192(input.get(), stats);
  // Closes a burst that reaches the last frame, before any figure is read.
  stats.finish();
  if (const int status = report_g192_scan(scan, path); status != 0) {
    return status;
  }
  // A string view need not end in a null character, so its length is passed along.
  std::printf("%.*s: valid g192 pattern: %llu frames, %llu erased, rate %s %%\n",
              static_cast<int>(path.size()), path.data(),
              static_cast<unsigned long long>(stats.frames()),
              static_cast<unsigned long long>(stats.erased()),
              cli::format_rate(stats.erasure_rate_percent()).c_str());
  return cli::finish_stdout();
}

}  // namespace quarnel

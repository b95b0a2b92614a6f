// quarnel-pattern: makes, inspects, checks and converts the frame-erasure
// patterns that quarnel applies.

#include <csignal>
#include <cstdio>
#include <span>
#include <string_view>

#include "pattern/command_line.h"
#include "pattern/commands.h"

namespace {

constexpr const char* HELP =
    "Usage: quarnel-pattern SUBCOMMAND [options]\n"
    "Makes, inspects, checks and converts frame-erasure patterns for quarnel.\n"
    "\n"
    "  generate [options] OUTPUT      write a pattern from a loss model and a seed\n"
    "  stats [options] PATTERN        rate, bursts, gaps and transition estimates\n"
    "  check PATTERN                  does quarnel accept it, and if not, why\n"
    "  convert --from F --to F IN OUT convert between g192, g192-be, byte, compact, text\n"
    "\n"
    "PATTERN, IN and OUT may be - for standard input or output.\n"
    "'quarnel-pattern SUBCOMMAND --help' tells more. Exit status: 0 success,\n"
    "1 a file that cannot be read or written or a pattern that is not valid,\n"
    "2 a usage error.\n";

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away is a failed write to report, not a death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 2) {
    std::fputs("quarnel-pattern: missing subcommand (try 'quarnel-pattern --help')\n", stderr);
    return quarnel::cli::EXIT_USAGE;
  }
  const std::string_view command = argv[1];
  const std::span<char* const> rest(argv + 2, static_cast<std::size_t>(argc - 2));
  if (command == "--help" || command == "-h") {
    std::fputs(HELP, stdout);
    return quarnel::cli::finish_stdout();
  }
  if (command == "--version") {
    std::fputs("quarnel-pattern " QUARNEL_VERSION "\n", stdout);
    return quarnel::cli::finish_stdout();
  }
  if (command == "generate") {
    return quarnel::run_generate(rest);
  }
  if (command == "stats") {
    return quarnel::run_stats(rest);
  }
  if (command == "check") {
    return quarnel::run_check(rest);
  }
  if (command == "convert") {
    return quarnel::run_convert(rest);
  }
  std::fprintf(stderr, "quarnel-pattern: unknown subcommand '%s' (try 'quarnel-pattern --help')\n",
               argv[1]);
  return quarnel::cli::EXIT_USAGE;
}

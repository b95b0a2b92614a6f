// quarnel-pattern: makes the frame-erasure patterns that quarnel applies,
// from loss models or captured calls, and inspects, fits, compares,
// checks, converts and draws them, and measures what they do to decoded
// speech.

#include <cstdio>
#include <string_view>

#include <getopt.h>

#include "cli/files.h"
#include "cli/messages.h"
#include "cli/out_of_memory.h"
#include "io/write_signals.h"
#include "pattern/commands/commands.h"

namespace {

// Hands the command line to one handler out of a table. main takes the program's own options
// first, then looks up the next word in COMMANDS and calls its run function with the arguments
// from that word on, so a handler sees its own name as argv[0], as a program would. The help word
// takes the same lookup, but calls the handler with a made-up --help. What a handler returns
// becomes the exit status.
struct Command {
  const char* name;
  const char* summary;
  int (*run)(int argc, char** argv);
};

// The subcommands: the help listing and the completion's word list come
// from this table.
constexpr Command COMMANDS[] = {
    {"generate", "write a pattern from a loss model and a seed", quarnel::run_generate},
    {"stats", "rate, bursts, gaps and transition estimates of a pattern", quarnel::run_stats},
    {"check", "does quarnel accept a pattern, and if not, why", quarnel::run_check},
    {"compare", "two patterns side by side, or one among patterns like it", quarnel::run_compare},
    {"convert", "convert between g192, g192-be, byte, compact and text", quarnel::run_convert},
    {"rtp", "the losses of an RTP stream in a packet capture, as a pattern", quarnel::run_rtp},
    {"plot", "draw patterns as an SVG picture: losses, rate and bursts", quarnel::run_plot},
    {"measure", "how much worse decoded speech sounds, by what the pattern did",
     quarnel::run_measure},
    {"relay", "a UDP relay that drops and delays datagrams by a pattern", quarnel::run_relay},
    {"impair", "a capture with one RTP stream's packets dropped by a pattern", quarnel::run_impair},
};

// Matches whole names only, so "gen" does not find generate. The result points into the static
// table and is null when no name fits; callers must test it before calling run.
const Command* find_command(std::string_view name) {
  for (const Command& command : COMMANDS) {
    if (name == command.name) {
      return &command;
    }
  }
  return nullptr;
}

int print_help() {
  std::fputs(
      "Usage: quarnel-pattern SUBCOMMAND [options] [operands]\n"
      "Makes frame-erasure patterns for quarnel, from loss models or captured calls,\n"
      "and inspects, fits, compares, checks, converts and draws them, and measures\n"
      "what they do to decoded speech.\n"
      "\n",
      stdout);
  for (const Command& command : COMMANDS) {
    // Names are padded to 10 columns; a longer one would push its summary out of line.
    std::printf("  %-10s %s\n", command.name, command.summary);
  }
  std::fputs(
      "\n"
      "Operands may be - for standard input or output. 'quarnel-pattern help SUBCOMMAND'\n"
      "or 'quarnel-pattern SUBCOMMAND --help' tells more. Exit status: 0 success,\n"
      "1 a file that cannot be read or written or a pattern that is not valid,\n"
      "2 a usage error.\n",
      stdout);
  return quarnel::cli::finish_stdout();
}

int unknown_command(std::string_view name) {
  return quarnel::cli::usage_error("", "unknown subcommand '" + std::string(name) + "'");
}

// quarnel-pattern help [SUBCOMMAND]
int run_help(int argc, char** argv) {
  // argv[0] is the word "help" itself, so a count of 1 means no subcommand was named.
  if (argc < 2) {
    return print_help();
  }
  const Command* command = find_command(argv[1]);
  if (command == nullptr) {
    return unknown_command(argv[1]);
  }
  // A writable array, since run takes char** and a string literal is const. The list ends in a
  // null pointer that the count of 2 leaves out, as in main's own argv.
  char help_option[] = "--help";
  char* help_args[] = {argv[1], help_option, nullptr};
  return command->run(2, help_args);
}

}  // namespace

int main(int argc, char** argv) {
  quarnel::io::make_write_signals_failures();
  quarnel::cli::hold_standard_streams();
  quarnel::cli::report_out_of_memory_as_failure("starting");
  static constexpr option OPTIONS[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  // '+': the options of the program itself end at the subcommand.
  switch (::getopt_long(argc, argv, "+hV", OPTIONS, nullptr)) {
    case 'h':
      return print_help();
    case 'V':
      std::fputs("quarnel-pattern " QUARNEL_VERSION "\n", stdout);
      return quarnel::cli::finish_stdout();
    case '?':
      return quarnel::cli::usage_error(
          "", "unknown option '" +
                  std::string(optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                          : argv[optind - 1]) +
                  "'");
    default:
      break;
  }
  if (optind >= argc) {
    return quarnel::cli::usage_error("", "missing subcommand");
  }
  const std::string_view name = argv[optind];
  if (name == "help") {
    return run_help(argc - optind, argv + optind);
  }
  const Command* command = find_command(name);
  if (command == nullptr) {
    return unknown_command(name);
  }
  quarnel::cli::set_activity("running " + std::string(name));
  return command->run(argc - optind, argv + optind);
}

// quarnel-pattern-rtp: the rtp and impair subcommands of quarnel-pattern,
// in a program of their own so that libpcap is loaded only for captures:
// every other subcommand starts without it. quarnel-pattern runs it with
// argv[0] "rtp" or "impair"; it is not meant to be called by hand.

#include <string_view>

#include "cli/out_of_memory.h"
#include "impair/impair_command.h"
#include "io/write_signals.h"
#include "rtp/rtp_command.h"

int main(int argc, char** argv) {
  quarnel::io::make_write_signals_failures();
  if (argc > 0 && std::string_view(argv[0]) == "impair") {
    quarnel::cli::report_out_of_memory_as_failure("running impair");
    return quarnel::impair::run_impair(argc, argv);
  }
  quarnel::cli::report_out_of_memory_as_failure("running rtp");
  return quarnel::rtp::run_rtp(argc, argv);
}

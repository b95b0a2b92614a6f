// quarnel-pattern-rtp: the rtp subcommand of quarnel-pattern, in a program
// of its own so that libpcap is loaded only for captures: every other
// subcommand starts without it. quarnel-pattern runs it with argv[0]
// "rtp"; it is not meant to be called by hand.

#include "cli/out_of_memory.h"
#include "io/write_signals.h"
#include "rtp/rtp_command.h"

int main(int argc, char** argv) {
  quarnel::io::make_write_signals_failures();
  quarnel::cli::report_out_of_memory_as_failure("running rtp");
  return quarnel::rtp::run_rtp(argc, argv);
}

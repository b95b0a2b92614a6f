// quarnel-pattern-relay: the relay subcommand of quarnel-pattern, in a
// program of its own, as rtp and measure are, so that the sockets, signals
// and timers of a long-running relay stay out of the one-shot subcommands.
// quarnel-pattern runs it with argv[0] "relay"; it is not meant to be
// called by hand.

#include "cli/files.h"
#include "cli/out_of_memory.h"
#include "io/write_signals.h"
#include "relay/relay_command.h"

int main(int argc, char** argv) {
  quarnel::io::make_write_signals_failures();
  quarnel::cli::hold_standard_streams();
  quarnel::cli::report_out_of_memory_as_failure("running relay");
  return quarnel::relay::run_relay(argc, argv);
}

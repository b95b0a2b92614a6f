// quarnel-pattern-measure: the measure subcommand of quarnel-pattern, in a
// program of its own so that libsndfile and FFTW are loaded only to
// measure: every other subcommand starts without them. quarnel-pattern
// runs it with argv[0] "measure"; it is not meant to be called by hand.

#include <csignal>

#include "cli/out_of_memory.h"

#include "measure/measure_command.h"

int main(int argc, char** argv) {
  // A reader that goes away is a failed write to report, not a death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  quarnel::cli::report_out_of_memory_as_failure("measuring");
  return quarnel::measure::run_measure(argc, argv);
}

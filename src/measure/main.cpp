// quarnel-pattern-measure: the measure subcommand of quarnel-pattern, in a
// program of its own so that libsndfile and FFTW are loaded only to
// measure: every other subcommand starts without them. quarnel-pattern
// runs it with argv[0] "measure"; it is not meant to be called by hand.

#include "cli/out_of_memory.h"
#include "io/write_signals.h"
#include "measure/measure_command.h"

int main(int argc, char** argv) {
  quarnel::io::make_write_signals_failures();
  quarnel::cli::report_out_of_memory_as_failure("measuring");
  return quarnel::measure::run_measure(argc, argv);
}

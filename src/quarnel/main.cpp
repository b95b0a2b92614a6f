// quarnel IN PATTERN OUT: writes the AMR bitstream IN to OUT with every frame
// that the G.192 frame-erasure pattern PATTERN marks erased replaced by a bad
// frame, and reports the run on standard error.

#include <csignal>
#include <cstdio>

#include "quarnel/erasure_run.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs(
        "Usage: quarnel [AMR bitstream (i)] [G.192 FER errpat (i)] "
        "[AMR bitstream speech with errors (o)] \n",
        stderr);
    return 1;
  }
  // An output pipe whose reader has gone is a failed write to report, not a
  // silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  return quarnel::run_erasure({argv[1], argv[2], argv[3]});
}

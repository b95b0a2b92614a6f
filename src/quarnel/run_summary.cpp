/*
 * Turns a run's paths and counts into the report text, taking the counts as given and working out
 * only the erasure rate.
 */
#include "quarnel/run_summary.h"

#include <cinttypes>

namespace quarnel {

// The arguments follow the order of the lines, not of RunCounters: the wraps come first. %f gives
// the rate six decimals, so 50 of 1000 prints 5.000000.
void print_run_summary(std::FILE* stream, const RunPaths& paths, const RunCounters& counters) {
  // One call, so an unbuffered standard error gets the report in one write.
  std::fprintf(stream,
               "_Input bit stream file ..................: %s\n"
               "_Error pattern file .....................: %s\n"
               "_Output bit stream file .................: %s\n"
               "# Error pattern files wrapped ...........: %" PRId64
               " times\n"
               "# Processed frames ..................... : %" PRId64
               " \n"
               "# Distorted frames ..................... : %" PRId64
               " \n"
               "# Frame erasure rate ....................: %f %%\n",
               paths.input, paths.pattern, paths.output, counters.pattern_wraps,
               counters.processed_frames, counters.distorted_frames, frame_erasure_rate(counters));
}

}  // namespace quarnel

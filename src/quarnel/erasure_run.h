// One whole run of quarnel: open the input and the pattern, create the
// output, run the frame loop, close in that order, and report. Every message
// goes to standard error; the return value is the exit status (0 after a
// complete run, 1 after any failure).
#pragma once

#include "quarnel/run_summary.h"

namespace quarnel {

int run_erasure(const RunPaths& paths);

}  // namespace quarnel

// The report of a complete run: seven lines on standard error, the paths
// padded with dots so that the colons line up. Scripts parse these lines, so
// their texts never change.
#pragma once

#include <cstdio>

#include "tool/run_counters.h"
#include "tool/run_paths.h"

namespace quarnel {

void print_run_summary(std::FILE* stream, const RunPaths& paths, const RunCounters& counters);

}  // namespace quarnel

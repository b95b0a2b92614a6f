// What `check` and `stats --format auto` say about a file read as g192.
#pragma once

#include <string_view>

#include "pattern/g192_scan.h"

namespace quarnel {

// Prints the warnings (odd trailing byte, empty file) and, for a file that
// quarnel refuses, the first invalid word and its likely cause. Returns 0
// when quarnel accepts the file, else EXIT_FAILED.
int report_g192_scan(const G192Scan& scan, std::string_view path);

}  // namespace quarnel

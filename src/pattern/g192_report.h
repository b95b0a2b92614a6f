// What `check` and `stats --format auto` tell the user about a file read
// as g192: the warnings, the first invalid word and its likely cause, and a
// command that fixes the file, ready to run as printed.
#pragma once

#include <string>
#include <string_view>

#include "pattern/g192_scan.h"

namespace quarnel {

// Prints the warnings (odd trailing byte, no frames) and, for a file that
// quarnel refuses, the first invalid word with its likely cause. Returns 0
// when quarnel accepts the file, else EXIT_FAILED. With `need_frames`, a
// file without a whole word is refused too: quarnel stops on it with
// "Error pattern file read failure" on any bitstream that has a frame.
int report_g192_scan(const G192Scan& scan, std::string_view path, bool need_frames);

// One line that explains the cause, with the command that fixes it when
// there is one. `path` is the file as given, "-" for standard input.
std::string explain_g192_cause(G192Cause cause, std::string_view path);

}  // namespace quarnel

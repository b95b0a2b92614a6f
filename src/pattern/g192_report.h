// What quarnel-pattern tells the user about a file read as g192 that
// quarnel would refuse or stop on: the first invalid word and its likely
// cause, with a command that fixes the file, ready to run as printed; and a
// file without a frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/g192_diagnosis.h"

namespace quarnel {

// The first invalid word, at `frame` (from 1), and the line that explains
// `cause`. Returns EXIT_FAILED.
int report_invalid_g192(std::string_view path, std::uint64_t frame, std::uint16_t word,
                        G192Cause cause);

// A g192 file without a whole word: quarnel stops on it with "Error pattern
// file read failure" on any bitstream that has a frame. A failure when
// `refuse` (EXIT_FAILED), else a warning (0).
int report_no_frames(std::string_view path, bool refuse);

// One line that explains the cause, with the command that fixes it when
// there is one. `path` is the file as given, "-" for standard input.
std::string explain_g192_cause(G192Cause cause, std::string_view path);

// The convert command that a message offers, ready to run as printed:
// `options`, then `path` quoted for the shell and the output beside it, its
// name with `tag` before the extension, and `extension` in place of its own
// unless empty (pat.byte, "-g192", ".192": pat-g192.192). Standard input and
// devices cannot be read again, so for those the pattern is to be saved to
// a file first.
std::string convert_command(std::string_view options, std::string_view path, std::string_view tag,
                            std::string_view extension);

}  // namespace quarnel

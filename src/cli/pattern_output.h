// The ending every subcommand that writes a pattern shares (generate,
// convert, rtp), so that each ends it alike.
#pragma once

#include "cli/files.h"
#include "formats/pattern_writer.h"

namespace quarnel::cli {

// After the last frame: completes the writer's last compact byte or text
// line, puts `output` in place, and warns when compact padded its last
// byte (it stores whole bytes, so a pattern whose length is not a multiple
// of 8 reads back longer, with received frames at its end). Returns 0, or
// EXIT_FAILED after the message of the first failure.
int finish_pattern(Output& output, PatternWriter& writer);

}  // namespace quarnel::cli

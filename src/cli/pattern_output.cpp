/*
 * Ends a pattern in two steps, the writer first and then the output, and warns about padding only
 * once the output reports success.
 */
#include "cli/pattern_output.h"

#include <string>

#include "cli/messages.h"

namespace quarnel::cli {

int finish_pattern(Output& output, PatternWriter& writer) {
  if (const int status = output.finish(writer.finish()); status != 0) {
    return status;
  }
  // Thirteen frames leave 3 bits of the second byte over, so the warning suggests --frames 13.
  if (const unsigned padding = writer.padding_frames(); padding > 0) {
    const std::string frames = std::to_string(writer.frames());
    warning(output.name() + ": compact holds whole bytes, so a reader sees " +
            std::to_string(padding) + " received frames added after frame " + frames +
            "; read it back with --frames " + frames);
  }
  return 0;
}

}  // namespace quarnel::cli

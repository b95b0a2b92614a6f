/*
 * Turns the padding that a PatternWriter reports into one warning, which names the true frame
 * count to pass to --frames when reading back.
 */
#include "pattern/commands/compact_padding.h"

#include <string>

#include "cli/messages.h"

namespace quarnel {

void warn_compact_padding(std::string_view output, const PatternWriter& writer) {
  // For example, 10 frames fill 2 bytes, which leaves 6 padding frames.
  const unsigned padding = writer.padding_frames();
  if (padding == 0) {
    return;
  }
  const std::string frames = std::to_string(writer.frames());
  cli::warning(std::string(output) + ": compact holds whole bytes, so a reader sees " +
               std::to_string(padding) + " received frames added after frame " + frames +
               "; read it back with --frames " + frames);
}

}  // namespace quarnel

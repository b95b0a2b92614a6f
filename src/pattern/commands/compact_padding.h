// compact stores whole bytes, so a pattern whose length is not a multiple
// of 8 reads back longer, with received frames at its end. The commands
// that write one warn of it.
#pragma once

#include <string_view>

#include "formats/pattern_writer.h"

namespace quarnel {

// Warns when `writer` padded its last byte; `output` as messages name it.
void warn_compact_padding(std::string_view output, const PatternWriter& writer);

}  // namespace quarnel

// The --format F|auto of stats and plot: a pattern read in the form F, or,
// with auto, read as g192 and, when it is not valid g192, diagnosed as
// check does (what it looks like, and the command that converts it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "formats/pattern_format.h"

namespace quarnel {

// Reads --format's value into `format` (none: auto); the mistake's
// message, or "".
[[nodiscard]] std::string read_format_or_auto(std::string_view text,
                                              std::optional<PatternFormat>& format);

// Calls on_block(erased, count) for the frames of `fd`, up to `limit`.
// Returns 0, or EXIT_FAILED after printing why the pattern could not be
// read.
int read_pattern_as(int fd, std::optional<PatternFormat> format, std::string_view path,
                    std::uint64_t limit,
                    const std::function<void(const unsigned char*, std::size_t)>& on_block);

}  // namespace quarnel

// A word of a shell command line that a program prints for its user to run
// (the command that fixes a file), quoted when the shell would otherwise
// split or expand it. A word that starts with '-' is a path, not an option,
// so it is written "./-...".
#pragma once

#include <string>
#include <string_view>

namespace quarnel {

[[nodiscard]] std::string shell_word(std::string_view text);

}  // namespace quarnel

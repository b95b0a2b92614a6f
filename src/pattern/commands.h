// The subcommands of quarnel-pattern. Each takes the arguments after its
// name and returns the exit status.
#pragma once

#include <span>

namespace quarnel {

int run_generate(std::span<char* const> args);
int run_stats(std::span<char* const> args);
int run_check(std::span<char* const> args);
int run_convert(std::span<char* const> args);

}  // namespace quarnel

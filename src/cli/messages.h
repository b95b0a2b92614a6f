// How quarnel-pattern speaks: every message goes through these, so each
// kind has one wording.
//
//   quarnel-pattern COMMAND: MESSAGE (try 'quarnel-pattern COMMAND --help')
//       a usage error, exit status 2
//   quarnel-pattern: MESSAGE
//       a failure (a file that cannot be read or written, a pattern that is
//       not valid), exit status 1
//   quarnel-pattern: warning: MESSAGE
//       the run goes on
//
// quarnel-sample speaks the same way under its own name.
#pragma once

#include <string>
#include <string_view>

namespace quarnel::cli {

inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Another program that speaks the same way (quarnel-sample) names itself
// once, first thing, in place of "quarnel-pattern".
void set_program_name(const char* name) noexcept;

// Prints the usage error and returns EXIT_USAGE.
int usage_error(std::string_view command, std::string_view message);

// Prints the failure and returns EXIT_FAILED.
int failure(std::string_view message);

// "NAME: <system reason>" as a failure; NAME from input_name or output_name.
int file_failure(std::string_view name, int error);

void warning(std::string_view message);

// How messages name a file: the path as given, or "standard input" or
// "standard output" for "-".
std::string input_name(std::string_view path);
std::string output_name(std::string_view path);

// What the user typed, as a message shows it: in single quotes.
std::string quoted(std::string_view text);

}  // namespace quarnel::cli

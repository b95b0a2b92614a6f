// The small command-line toolkit of quarnel-pattern's subcommands: options
// in the GNU style (--name VALUE, --name=VALUE, -q), strict number parsing,
// and the messages and exit statuses every subcommand shares.
//
// Exit statuses: 0 success, 1 a file that cannot be read or written or a
// pattern that is not valid, 2 a usage error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/file_descriptor.h"
#include "pattern/pattern_format.h"

namespace quarnel::cli {

inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

struct OptionRule {
  std::string_view name;  // long name without the dashes
  char short_name;        // 0 when there is none
  bool takes_value;
};

struct Option {
  std::string_view name;
  std::string_view value;  // empty for a flag
};

struct ParsedArgs {
  std::vector<Option> options;
  std::vector<std::string_view> operands;
  bool help = false;
};

// Parses a subcommand's arguments. Returns nothing when the subcommand is
// done already: after a usage error (hint printed, `status` EXIT_USAGE) or
// after --help (`help` printed on standard output, `status` 0).
std::optional<ParsedArgs> parse_args(const char* command, const char* help,
                                     std::span<char* const> args, std::span<const OptionRule> rules,
                                     int& status);

// "quarnel-pattern COMMAND: MESSAGE (try 'quarnel-pattern COMMAND --help')"
// and EXIT_USAGE.
int usage_error(const char* command, const std::string& message);

// "quarnel-pattern: MESSAGE" and EXIT_FAILED.
int failure(const std::string& message);
// How messages name a file: the path as given, or "standard input" or
// "standard output" for "-".
std::string input_name(std::string_view path);
std::string output_name(std::string_view path);

// "quarnel-pattern: NAME: <system reason>" and EXIT_FAILED; NAME from
// input_name or output_name.
int file_failure(const std::string& name, int error);
void warning(const std::string& message);

std::optional<std::uint64_t> parse_count(std::string_view text) noexcept;
std::optional<double> parse_real(std::string_view text) noexcept;
std::optional<PatternFormat> parse_format(const char* command, std::string_view text);

// "-" is standard input or output; anything else a path. On failure the
// message is printed and the descriptor returned is closed.
io::FileDescriptor open_input(std::string_view path);
// The output is refused when it names the input `input_fd` (-1: none).
io::FileDescriptor create_output(std::string_view path, int input_fd, std::string_view input);
// Closes the output and reports the first failure of its writes or close:
// 0, or EXIT_FAILED after the message.
int close_output(std::string_view path, io::FileDescriptor& fd, int write_error);

// Reports go through buffered standard output, checked once at the end: 0
// when everything reached it, else EXIT_FAILED after the message.
int finish_stdout();

std::string format_rate(double percent);  // "3.000000"

}  // namespace quarnel::cli

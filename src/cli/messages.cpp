#include "cli/messages.h"

#include <cstdio>
#include <cstring>

namespace quarnel::cli {

namespace {

// A string_view need not end in a NUL, so the messages print it with "%.*s", whose precision
// argument must be an int.
int as_int(std::string_view text) { return static_cast<int>(text.size()); }

const char* program = "quarnel-pattern";

}  // namespace

void set_program_name(const char* name) noexcept { program = name; }

int usage_error(std::string_view command, std::string_view message) {
  if (command.empty()) {  // the program itself, before a subcommand
    std::fprintf(stderr, "%s: %.*s (try '%s --help')\n", program, as_int(message), message.data(),
                 program);
    return EXIT_USAGE;
  }
  std::fprintf(stderr, "%s %.*s: %.*s (try '%s %.*s --help')\n", program, as_int(command),
               command.data(), as_int(message), message.data(), program, as_int(command),
               command.data());
  return EXIT_USAGE;
}

int failure(std::string_view message) {
  std::fprintf(stderr, "%s: %.*s\n", program, as_int(message), message.data());
  return EXIT_FAILED;
}

int file_failure(std::string_view name, int error) {
  return failure(std::string(name) + ": " + std::strerror(error));
}

void warning(std::string_view message) {
  std::fprintf(stderr, "%s: warning: %.*s\n", program, as_int(message), message.data());
}

std::string input_name(std::string_view path) {
  return path == "-" ? std::string("standard input") : std::string(path);
}

std::string output_name(std::string_view path) {
  return path == "-" ? std::string("standard output") : std::string(path);
}

std::string quoted(std::string_view text) {
  std::string word = "'";
  word += text;
  word += '\'';
  return word;
}

}  // namespace quarnel::cli

/*
 * Turns a subcommand's arguments into options and operands, converts their text to numbers and
 * formats, and opens and closes the files they name. Failures are printed on standard error where
 * they are found, and the caller gets an exit status, an empty optional or a closed descriptor to
 * act on. The two number parsers are the exception: they print nothing and leave the message to
 * the caller. Reports written to standard output are complete only once finish_stdout has flushed
 * and checked them.
 */
#include "pattern/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>

#include "io/output_file.h"

namespace quarnel::cli {

namespace {

const OptionRule* find_long(std::span<const OptionRule> rules, std::string_view name) {
  for (const OptionRule& rule : rules) {
    if (rule.name == name) {
      return &rule;
    }
  }
  return nullptr;
}

const OptionRule* find_short(std::span<const OptionRule> rules, char name) {
  for (const OptionRule& rule : rules) {
    // 0 marks a rule without a short name and must not match.
    if (rule.short_name != 0 && rule.short_name == name) {
      return &rule;
    }
  }
  return nullptr;
}

}  // namespace

namespace {

// The result holds views into `args` and `rules`, so both must outlive it. Repeated options are
// all kept, in the order given.
std::optional<ParsedArgs> parse_options(const char* command, std::span<char* const> args,
                                        std::span<const OptionRule> rules) {
  ParsedArgs parsed;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // The test for an empty argument comes before arg[0] is read. A negative number such as -5 is
    // taken for an option here, so as an operand it must follow --.
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // Parsing goes on after --help, so a bad option later on the line still ends in a usage error.
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      continue;
    }
    const OptionRule* rule = nullptr;
    std::optional<std::string_view> inline_value;
    if (arg.starts_with("--")) {
      std::string_view name = arg.substr(2);
      // Only the first = splits: --name=a=b has the value a=b, and --name= has an empty value,
      // which is not a missing one.
      if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
        inline_value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      rule = find_long(rules, name);
    } else if (arg.size() == 2) {
      // Short options stand alone: -qv or -q5 finds no rule and is reported as unknown.
      rule = find_short(rules, arg[1]);
    }
    if (rule == nullptr) {
      usage_error(command, "unknown option '" + std::string(arg) + "'");
      return std::nullopt;
    }
    if (!rule->takes_value) {
      if (inline_value) {
        usage_error(command, "--" + std::string(rule->name) + " takes no value");
        return std::nullopt;
      }
      parsed.options.push_back({rule->name, {}});
      continue;
    }
    if (!inline_value) {
      if (i + 1 == args.size()) {
        usage_error(command, "--" + std::string(rule->name) + " needs a value");
        return std::nullopt;
      }
      // The next argument is taken whatever it looks like, so a value may begin with a dash, and
      // --help in this place is a value.
      inline_value = args[++i];
    }
    parsed.options.push_back({rule->name, *inline_value});
  }
  return parsed;
}

}  // namespace

// `status` is written only when nothing is returned.
std::optional<ParsedArgs> parse_args(const char* command, const char* help,
                                     std::span<char* const> args, std::span<const OptionRule> rules,
                                     int& status) {
  std::optional<ParsedArgs> parsed = parse_options(command, args, rules);
  if (!parsed) {
    status = EXIT_USAGE;
    return std::nullopt;
  }
  if (parsed->help) {
    std::fputs(help, stdout);
    // Help that cannot be written gives EXIT_FAILED instead of 0.
    status = finish_stdout();
    return std::nullopt;
  }
  return parsed;
}

int usage_error(const char* command, const std::string& message) {
  std::fprintf(stderr, "quarnel-pattern %s: %s (try 'quarnel-pattern %s --help')\n", command,
               message.c_str(), command);
  return EXIT_USAGE;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "quarnel-pattern: %s\n", message.c_str());
  return EXIT_FAILED;
}

std::string input_name(std::string_view path) {
  return path == "-" ? std::string("standard input") : std::string(path);
}

std::string output_name(std::string_view path) {
  return path == "-" ? std::string("standard output") : std::string(path);
}

int file_failure(const std::string& name, int error) {
  return failure(name + ": " + std::strerror(error));
}

void warning(const std::string& message) {
  std::fprintf(stderr, "quarnel-pattern: warning: %s\n", message.c_str());
}

std::optional<std::uint64_t> parse_count(std::string_view text) noexcept {
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before it happens. With 1844674407370955161 read so far, a final 5 gives
    // exactly UINT64_MAX and passes, while a 6 lowers the limit to 1844674407370955160 and is
    // refused.
    if (value > (UINT64_MAX - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

std::optional<double> parse_real(std::string_view text) noexcept {
  const std::string copy(text);
  // Keeps out what strtod would accept beyond plain decimals: leading spaces, hexadecimal, inf and
  // nan.
  if (copy.empty() || copy.find_first_not_of("0123456789.eE+-") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // Text such as 1.2.3 stops strtod early and leaves a rest; 1e999 overflows to infinity. Both are
  // refused.
  if (*end != '\0' || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<PatternFormat> parse_format(const char* command, std::string_view text) {
  const std::optional<PatternFormat> format = parse_pattern_format(text);
  if (!format) {
    usage_error(command,
                "unknown format '" + std::string(text) + "'; formats are " + PATTERN_FORMAT_NAMES);
  }
  return format;
}

io::FileDescriptor open_input(std::string_view path) {
  const std::string name(path);
  // Standard input is duplicated, so closing the returned descriptor leaves descriptor 0 open.
  io::FileDescriptor fd(path == "-" ? ::fcntl(0, F_DUPFD_CLOEXEC, 0)
                                    : ::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) {
    file_failure(input_name(path), errno);
  }
  return fd;
}

io::FileDescriptor create_output(std::string_view path, int input_fd, std::string_view input) {
  if (path == "-") {
    io::FileDescriptor fd(::fcntl(1, F_DUPFD_CLOEXEC, 0));
    if (!fd.is_open()) {
      file_failure(output_name(path), errno);
    }
    return fd;
  }
  const std::string name(path);
  const int inputs[] = {input_fd};
  io::OpenedOutput opened =
      io::open_output(name.c_str(), std::span<const int>(inputs, input_fd >= 0 ? 1 : 0));
  if (opened.clash >= 0) {
    failure(name + " is the same file as " + std::string(input) + "; refusing to overwrite it");
  } else if (opened.error != 0) {
    file_failure(output_name(path), opened.error);
  }
  return std::move(opened.file);
}

int close_output(std::string_view path, io::FileDescriptor& fd, int write_error) {
  // The close comes first, so the descriptor is released even after a failed write. The write
  // error is the earlier one and wins when both are set.
  const int close_error = fd.close();
  if (write_error != 0 || close_error != 0) {
    return file_failure(output_name(path), write_error != 0 ? write_error : close_error);
  }
  return 0;
}

int finish_stdout() {
  // The flush sends what is still buffered, and ferror recalls a write that failed earlier, which
  // a successful flush would hide.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
    return 0;
  }
  // errno can be 0 when only the earlier failure is known, and EIO then gives the message a
  // reason.
  return file_failure(output_name("-"), errno != 0 ? errno : EIO);
}

std::string format_rate(double percent) {
  char text[64];
  // Six decimals, rounded: 600.0 / 14.0 becomes 42.857143.
  std::snprintf(text, sizeof text, "%f", percent);
  return text;
}

}  // namespace quarnel::cli

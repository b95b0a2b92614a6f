#include "cli/options.h"

#include <cstdio>
#include <string>

#include "cli/files.h"
#include "cli/messages.h"

namespace quarnel::cli {

namespace {

// "--name" for an option that has a long name, else "-c".
std::string spelling(const option* options, int id) {
  for (const option* o = options; o->name != nullptr; ++o) {
    if (o->val == id) {
      return std::string("--") + o->name;
    }
  }
  return std::string("-") + static_cast<char>(id);
}

}  // namespace

OptionParser::OptionParser(std::string_view command, const char* help, const char* short_options,
                           const option* options) noexcept
    : command_(command), help_(help), short_options_(short_options), options_(options) {
  optind = 0;  // a fresh scan of the arguments, with glibc's full set-up
  opterr = 0;  // the messages are ours
}

int OptionParser::next(int argc, char** argv) {
  // A leading ':' tells a missing value (':') from an unknown option ('?').
  const std::string short_options = std::string(":") + short_options_;
  const int id = ::getopt_long(argc, argv, short_options.c_str(), options_, nullptr);
  if (id == 'h') {
    std::fputs(help_, stdout);
    status_ = finish_stdout();
    return STOP;
  }
  if (id == '?' || id == ':') {
    return mistake(argc, argv, id);
  }
  return id;
}

int OptionParser::mistake(int argc, char** argv, int result) {
  std::string message;
  const std::string_view arg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
  if (result == ':') {
    message = spelling(options_, optopt) + " needs a value";
  } else if (optopt != 0 && !arg.starts_with("--")) {
    message = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
  } else if (optopt != 0) {
    message = spelling(options_, optopt) + " takes no value";
  } else {
    // An unknown long option, or an abbreviation of more than one.
    const std::string_view name = arg.substr(2, arg.find('=') - 2);
    std::string matches;
    for (const option* o = options_; o->name != nullptr; ++o) {
      if (std::string_view(o->name).starts_with(name)) {
        matches += (matches.empty() ? "--" : ", --") + std::string(o->name);
      }
    }
    message = matches.empty() ? "unknown option '" + std::string(arg) + "'"
                              : "ambiguous option '--" + std::string(name) + "' (" + matches + ")";
  }
  status_ = usage_error(command_, message);
  return STOP;
}

std::span<char* const> OptionParser::operands(int argc, char** argv) noexcept {
  return {argv + optind, static_cast<std::size_t>(argc - optind)};
}

}  // namespace quarnel::cli

// Options in the GNU style, by getopt_long: --name VALUE, --name=VALUE,
// unique abbreviations (--ra for --rate), bundled short options, options
// after operands, and -- to end them. Each subcommand has one table of
// `struct option` with its own ids and one switch over next(); the messages
// for mistakes are made here, the same for every subcommand.
#pragma once

#include <span>
#include <string_view>

#include <getopt.h>

namespace quarnel::cli {

class OptionParser {
 public:
  // next() returns these besides the ids of `options`.
  static constexpr int DONE = -1;  // the options are over; operands follow
  static constexpr int STOP = -2;  // --help was printed or a mistake reported

  // `options` ends with an entry of zeros and includes --help as 'h';
  // `short_options` lists the short ones, "h" among them.
  OptionParser(std::string_view command, const char* help, const char* short_options,
               const option* options) noexcept;

  // The id of the next option. After STOP, status() is the exit status:
  // 0 after --help, EXIT_USAGE after a mistake.
  int next(int argc, char** argv);

  // The value of the option next() returned ("" for an option without one).
  [[nodiscard]] const char* value() const noexcept { return optarg != nullptr ? optarg : ""; }
  [[nodiscard]] int status() const noexcept { return status_; }
  // The operands, in their order, once next() returned DONE.
  [[nodiscard]] static std::span<char* const> operands(int argc, char** argv) noexcept;

 private:
  int mistake(int argc, char** argv, int result);

  std::string_view command_;
  const char* help_;
  const char* short_options_;
  const option* options_;
  int status_ = 0;
};

}  // namespace quarnel::cli

// quarnel-pattern check: does quarnel accept this pattern, and if not, why.

#include <cstdio>

#include "cli/files.h"
#include "cli/messages.h"
#include "cli/option_table.h"
#include "formats/erasure_percent.h"
#include "numbers/figures.h"
#include "pattern/burst_count.h"
#include "pattern/commands/commands.h"
#include "pattern/read_pattern.h"

namespace quarnel {

namespace {

// Shared by the help text and the parser's table below, so both use the same command name.
constexpr const char* COMMAND = "check";

constexpr cli::CommandHelp HELP = {
    .command = COMMAND,
    .usage =
        "Usage: quarnel-pattern check PATTERN\n"
        "Exits 0 when quarnel accepts the g192 pattern PATTERN (- for standard input) and\n"
        "prints its frames, erased frames and rate. Otherwise exits 1 and tells the frame\n"
        "and value of the first invalid word, the likely cause and the command that fixes it.\n"
        "A pattern without a whole word is refused: quarnel stops on it.\n",
    .operands = {1, 1, "expected one PATTERN (a path, or - for standard input)"},
};

}  // namespace

int run_check(int argc, char** argv) {
  cli::NoOptions none;
  const cli::Parsed parsed = cli::parse_options<cli::NoOptions>(argc, argv, HELP, {}, none);
  if (parsed.done()) {
    return parsed.status;
  }
  const std::string_view path = parsed.operands[0];
  BurstCount count;
  if (const int status = read_pattern_file({.path = path, .need_frames = true},
                                           [&](const unsigned char* erased, std::size_t frames) {
                                             count.add(erased, frames);
                                             return true;
                                           });
      status != 0) {
    return status;
  }
  std::printf("%s: valid g192 pattern: %llu frames, %llu erased, rate %s %%\n",
              cli::input_name(path).c_str(), static_cast<unsigned long long>(count.frames()),
              static_cast<unsigned long long>(count.erased()),
              format_figure(erasure_percent(count.erased(), count.frames())).c_str());
  return cli::finish_stdout();
}

}  // namespace quarnel

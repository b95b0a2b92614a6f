// The programs under test, started as a script starts them, and the shape
// of their usage errors.
#pragma once

#include <string>
#include <vector>

#include "support/run_process.h"

namespace quarnel::test {

// quarnel-pattern ARGS...
ProcessResult pattern_tool(const std::vector<std::string>& args,
                           const ProcessOptions& options = {});

// The frames `quarnel-pattern rtp --format text -q OPTIONS... CAPTURE -`
// writes, as text on one line; a run that fails is a test failure.
std::string rtp_frames(const std::string& capture, const std::vector<std::string>& options = {});

// A usage error as a subcommand prints it: "quarnel-pattern COMMAND: MESSAGE
// (try 'quarnel-pattern COMMAND --help')". An empty command is the program's
// own.
std::string usage_line(const std::string& command, const std::string& message);

// One mistake on a subcommand's command line and the message it earns,
// without the program's name and the hint.
struct Mistake {
  std::vector<std::string> args;
  std::string message;
};

// Runs `quarnel-pattern COMMAND ARGS...` for each mistake and expects exit
// status 2, nothing on standard output and exactly its usage line.
void expect_usage_errors(const std::string& command, const std::vector<Mistake>& mistakes);

}  // namespace quarnel::test

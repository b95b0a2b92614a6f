#include "support/programs.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace quarnel::test {

ProcessResult pattern_tool(const std::vector<std::string>& args, const ProcessOptions& options) {
  return run_process(QUARNEL_PATTERN_BINARY, args, options);
}

std::string rtp_frames(const std::string& capture, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"rtp", "--format", "text", "-q"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {capture, "-"});
  const ProcessResult r = pattern_tool(args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string text = r.out;
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return text;
}

std::string usage_line(const std::string& command, const std::string& message) {
  const std::string program = command.empty() ? "quarnel-pattern" : "quarnel-pattern " + command;
  return program + ": " + message + " (try '" + program + " --help')\n";
}

void expect_usage_errors(const std::string& command, const std::vector<Mistake>& mistakes) {
  for (const Mistake& m : mistakes) {
    // Names the failing case in the test log, since the cases share the same expectations.
    SCOPED_TRACE(command + ": " + m.message);
    std::vector<std::string> args;
    if (!command.empty()) {
      args.push_back(command);
    }
    args.insert(args.end(), m.args.begin(), m.args.end());
    const ProcessResult r = pattern_tool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage_line(command, m.message));
  }
}

}  // namespace quarnel::test

// Starts a program as a child process and collects what a calling script
// would see: exit status, standard output and standard error.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarnel::test {

struct ProcessResult {
  int status = -1;  // exit status; 128 + signal number when killed by one
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // Fed to the child's standard input through a pipe, then closed. Without
  // it, standard input is /dev/null.
  std::optional<std::string> stdin_data;
  // Standard input is closed: the child's first open() takes descriptor 0.
  bool stdin_closed = false;
  // Standard output is closed.
  bool stdout_closed = false;
  // Standard output is a pipe whose reader has already gone.
  bool stdout_reader_closed = false;
  // Standard output appends to this file instead of being captured.
  std::optional<std::string> stdout_appends_to;
  // "NAME=VALUE" settings added to the child's environment.
  std::vector<std::string> environment;
  // A child still running after this long is killed.
  int deadline_seconds = 120;
};

// Runs `program` with `args` (argv[1]...), waiting at most the deadline; a
// child that takes longer is killed, which shows as status 128 + SIGKILL.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// Runs `program` with `args` and sends it the signal `signal_name` (TERM,
// HUP, KILL, ...) once a file named `pattern` (a find -name pattern) in
// `folder` holds more than `bytes` bytes: a run stopped halfway, whatever
// the load. Gives up waiting after 20 s and signals it anyway. SIGINT is
// not one to send: a shell starts its background jobs with it ignored.
ProcessResult run_and_signal_when(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& folder, const std::string& pattern,
                                  std::size_t bytes, const std::string& signal_name);

// Whether the shell command succeeds, its output thrown away: whether a
// tool a test needs is here.
bool shell_succeeds(const std::string& command);

// Runs COMMAND (looked up on PATH) and expects it to succeed within a
// minute: a packaged encoder or decoder that runs longer on the seconds of
// speech a test gives it is stuck.
void run_tool(const std::vector<std::string>& command);

}  // namespace quarnel::test

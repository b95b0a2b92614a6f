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

}  // namespace quarnel::test

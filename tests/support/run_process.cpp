#include "support/run_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quarnel::test {

namespace {

std::string slurp_and_remove(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return text;
}

// mkstemp creates the file and fills in the name; the descriptor is closed because the child opens
// the file again by path.
std::string temp_capture_file() {
  std::string path = "/tmp/quarnel-capture-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    throw std::runtime_error("mkstemp failed");
  }
  ::close(fd);
  return path;
}

// Polls every 2 ms, since waitpid has no timeout. After SIGKILL the second waitpid blocks until
// the child is reaped and fills in wstatus, so a timeout returns 128 + 9 = 137.
int wait_with_deadline(pid_t pid, int seconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  int wstatus = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) {
      break;
    }
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus) : WEXITSTATUS(wstatus);
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  const std::string out_path = temp_capture_file();
  const std::string err_path = temp_capture_file();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int stdin_pipe[2] = {-1, -1};
  int stdout_pipe[2] = {-1, -1};
  if (options.stdin_data) {
    if (::pipe2(stdin_pipe, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_adddup2(&actions, stdin_pipe[0], 0);
  } else if (options.stdin_closed) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (options.stdout_closed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else if (options.stdout_reader_closed) {
    if (::pipe2(stdout_pipe, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    // The reader is gone before the child starts, so its first write fails.
    ::close(stdout_pipe[0]);
    posix_spawn_file_actions_adddup2(&actions, stdout_pipe[1], 1);
  } else if (options.stdout_appends_to) {
    posix_spawn_file_actions_addopen(&actions, 1, options.stdout_appends_to->c_str(),
                                     O_WRONLY | O_APPEND, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_TRUNC, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_TRUNC, 0);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);

  std::vector<char*> env;
  for (const std::string& setting : options.environment) {
    env.push_back(const_cast<char*>(setting.c_str()));
  }
  for (char** setting = environ; *setting != nullptr; ++setting) {
    env.push_back(*setting);
  }
  env.push_back(nullptr);

  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("posix_spawn failed for " + program);
  }

  std::thread feeder;
  if (options.stdin_data) {
    ::close(stdin_pipe[0]);
    feeder = std::thread([fd = stdin_pipe[1], data = *options.stdin_data] {
      // A child that stops reading early leaves EPIPE here; that is its
      // business, not the test's.
      std::signal(SIGPIPE, SIG_IGN);
      std::size_t done = 0;
      while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) {
          break;
        }
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  if (options.stdout_reader_closed) {
    ::close(stdout_pipe[1]);
  }

  ProcessResult result;
  result.status = wait_with_deadline(pid, options.deadline_seconds);
  if (feeder.joinable()) {
    feeder.join();
  }
  result.out = slurp_and_remove(out_path);
  result.err = slurp_and_remove(err_path);
  return result;
}

ProcessResult run_and_signal_when(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& folder, const std::string& pattern,
                                  std::size_t bytes, const std::string& signal_name) {
  // sh -c SCRIPT sh FOLDER PATTERN BYTES SIGNAL PROGRAM ARGS...
  const std::string script =
      "folder=$1 pattern=$2 bytes=$3 signal=$4; shift 4\n"
      "exec 3>&2 2>/dev/null\n"
      "\"$@\" 2>&3 & pid=$!\n"
      "i=0\n"
      "while [ $i -lt 2000 ] && [ -z \"$(find \"$folder\" -maxdepth 1 -name \"$pattern\" "
      "-size +\"$bytes\"c)\" ]; do\n"
      "  sleep 0.01; i=$((i + 1))\n"
      "done\n"
      "kill -s \"$signal\" $pid\n"
      "wait $pid\n";
  std::vector<std::string> shell_args = {
      "-c", script, "sh", folder, pattern, std::to_string(bytes), signal_name, program};
  shell_args.insert(shell_args.end(), args.begin(), args.end());
  ProcessOptions options;
  options.deadline_seconds = 60;
  return run_process("/bin/sh", shell_args, options);
}

bool shell_succeeds(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

void run_tool(const std::vector<std::string>& command) {
  ProcessOptions options;
  options.deadline_seconds = 60;
  const ProcessResult r = run_process("/usr/bin/env", command, options);
  ASSERT_EQ(r.status, 0) << command[0] << ": " << r.err;
}

}  // namespace quarnel::test

#include "support/background_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace quarnel::test {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

BackgroundProcess::BackgroundProcess(const std::string& program,
                                     const std::vector<std::string>& argv) {
  char out_template[] = "/tmp/background-out-XXXXXX";
  char err_template[] = "/tmp/background-err-XXXXXX";
  const int out = ::mkstemp(out_template);
  const int err = ::mkstemp(err_template);
  out_path_ = out_template;
  err_path_ = err_template;
  std::vector<std::string> all = argv;
  std::vector<char*> pointers;
  pointers.reserve(all.size() + 1);
  for (std::string& arg : all) {
    pointers.push_back(arg.data());
  }
  pointers.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execvp(program.c_str(), pointers.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
}

bool BackgroundProcess::running() {
  int status = 0;
  if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return pid_ > 0;
}

std::string BackgroundProcess::error_so_far() const { return slurp(err_path_); }

BackgroundProcess::~BackgroundProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::remove(out_path_.c_str());
  std::remove(err_path_.c_str());
}

void BackgroundProcess::signal(int number) const {
  if (pid_ > 0) {
    ::kill(pid_, number);
  }
}

long BackgroundProcess::peak_kilobytes() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::strtol(line.c_str() + 6, nullptr, 10);
    }
  }
  return -1;
}

ProcessResult BackgroundProcess::wait(int deadline_seconds) {
  ProcessResult result;
  result.status = status_;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(deadline_seconds);
  int status = 0;
  while (pid_ > 0) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(pid_, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.out = slurp(out_path_);
  result.err = slurp(err_path_);
  return result;
}

}  // namespace quarnel::test

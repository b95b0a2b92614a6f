// A program run beside a test, in the background: a capture, a relay.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/run_process.h"

namespace quarnel::test {

// A program in the background, its standard output and error kept in
// files.
class BackgroundProcess {
 public:
  // `argv` from argv[0].
  BackgroundProcess(const std::string& program, const std::vector<std::string>& argv);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // Whether it still runs.
  [[nodiscard]] bool running();
  // Its standard error so far.
  [[nodiscard]] std::string error_so_far() const;
  void signal(int number) const;
  // Waits for it to end (killed after `deadline_seconds`).
  ProcessResult wait(int deadline_seconds = 30);
  // Its peak resident memory so far, in kB (VmHWM).
  [[nodiscard]] long peak_kilobytes() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;  // once it has ended
  std::string out_path_;
  std::string err_path_;
};

}  // namespace quarnel::test

#include "support/loopback_capture.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace quarnel::test {

std::string missing_live_tools(const std::vector<std::string>& elements) {
  for (const char* tool : {"tcpdump", "gst-launch-1.0", "gst-inspect-1.0"}) {
    if (!shell_succeeds(std::string("command -v ") + tool)) {
      return tool;
    }
  }
  for (const std::string& element : elements) {
    if (!shell_succeeds("gst-inspect-1.0 " + element)) {
      return element;
    }
  }
  return "";
}

LoopbackCapture::LoopbackCapture(std::string path, const std::string& filter)
    : path_(std::move(path)),
      tcpdump_(std::make_unique<BackgroundProcess>(
          "tcpdump", std::vector<std::string>{"tcpdump", "-i", "lo", "-U", "--immediate-mode", "-B",
                                              "32768", "-n", "-w", path_, filter})) {
  // A loaded machine may take a while to start it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (tcpdump_->error_so_far().find("listening on") == std::string::npos) {
    if (!tcpdump_->running() || std::chrono::steady_clock::now() > give_up) {
      failure_ = "tcpdump cannot capture on lo here: " + tcpdump_->error_so_far();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string LoopbackCapture::stop() {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tcpdump_->signal(SIGINT);
  return tcpdump_->wait().err;
}

ProcessResult run_gstreamer(const std::string& pipeline, int deadline_seconds) {
  std::vector<std::string> args = {"gst-launch-1.0", "-q"};
  for (std::size_t from = 0; from < pipeline.size();) {
    const std::size_t space = std::min(pipeline.find(' ', from), pipeline.size());
    if (space > from) {
      args.push_back(pipeline.substr(from, space - from));
    }
    from = space + 1;
  }
  ProcessOptions options;
  options.deadline_seconds = deadline_seconds;
  return run_process("/usr/bin/env", args, options);
}

LiveCapture capture_gstreamer(const std::string& path, const std::string& filter,
                              const std::string& pipeline) {
  LoopbackCapture tcpdump(path, filter);
  if (!tcpdump.failure().empty()) {
    return {tcpdump.failure(), {}};
  }
  LiveCapture live{"", run_gstreamer(pipeline)};
  tcpdump.stop();
  return live;
}

}  // namespace quarnel::test

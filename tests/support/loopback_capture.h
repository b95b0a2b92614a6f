// Real streams on loopback: tcpdump capturing in the background while a
// GStreamer pipeline sends, for the tests that read what a real sender
// puts on the wire.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/background_process.h"
#include "support/run_process.h"

namespace quarnel::test {

// The first of tcpdump, gst-launch-1.0 and gst-inspect-1.0 that is not on
// PATH, else the first of the GStreamer `elements` that is not installed;
// "" when all are there.
[[nodiscard]] std::string missing_live_tools(const std::vector<std::string>& elements);

// tcpdump on the loopback interface writing what `filter` takes to `path`
// (packet by packet, so the file is whole whenever it stops).
class LoopbackCapture {
 public:
  // Waits until tcpdump listens (or gives up on it).
  LoopbackCapture(std::string path, const std::string& filter);

  // Empty when it captures; else why it cannot (no privilege for it here).
  [[nodiscard]] const std::string& failure() const noexcept { return failure_; }
  // Gives the last datagrams a moment to pass, then stops tcpdump, which
  // may have ended on its own by then: what it captured is in the file
  // either way. Its messages.
  std::string stop();

 private:
  std::string path_;
  std::unique_ptr<BackgroundProcess> tcpdump_;
  std::string failure_;
};

// gst-launch-1.0 -q PIPELINE (its words apart at spaces, as a shell would
// part them, without the shell), killed after `deadline_seconds`.
ProcessResult run_gstreamer(const std::string& pipeline, int deadline_seconds = 60);

// The usual run of the two: tcpdump capturing what `filter` takes into
// `path` while PIPELINE sends, then stopped. `skipped` says why nothing
// could be captured here; else `sender` is how the pipeline ended.
struct LiveCapture {
  std::string skipped;
  ProcessResult sender;
};
LiveCapture capture_gstreamer(const std::string& path, const std::string& filter,
                              const std::string& pipeline);

}  // namespace quarnel::test

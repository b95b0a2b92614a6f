// quarnel-pattern rtp runs quarnel-pattern-rtp, the program that reads
// captures with libpcap: beside this program in a build folder, or where
// it is installed, QUARNEL_RTP_READER relative to this program's folder.
// The path comes from this program's own location, never from the
// environment or the command line.

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/messages.h"
#include "pattern/commands/commands.h"

namespace quarnel {

namespace {

std::string own_folder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    return "";
  }
  const std::string self(path, static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/') + 1);
}

}  // namespace

int run_rtp(int argc, char** argv) {
  (void)argc;
  const std::string folder = own_folder();
  const std::string beside = folder + "quarnel-pattern-rtp";
  const std::string installed = folder + QUARNEL_RTP_READER;
  const std::string& reader = ::access(beside.c_str(), X_OK) == 0 ? beside : installed;
  std::fflush(stdout);
  ::execv(reader.c_str(), argv);
  return cli::failure("cannot run the capture reader " + reader + ": " + std::strerror(errno));
}

}  // namespace quarnel

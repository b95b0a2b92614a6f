// quarnel-pattern rtp runs quarnel-pattern-rtp, the program that reads
// captures with libpcap: beside this program in a build folder, or where
// it is installed, QUARNEL_RTP_READER relative to this program's folder.
// The path comes from this program's own location, never from the
// environment, the command line or the current folder.

#include "pattern/commands/rtp_launcher.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/messages.h"
#include "pattern/commands/commands.h"

namespace quarnel {

std::string rtp_reader_path(std::string_view self, bool (*beside_exists)(const std::string&),
                            std::string_view installed) {
  if (self.empty() || self.front() != '/') {
    return "";
  }
  const std::string folder(self.substr(0, self.rfind('/') + 1));
  const std::string beside = folder + "quarnel-pattern-rtp";
  return beside_exists(beside) ? beside : folder + std::string(installed);
}

#ifdef QUARNEL_RTP_READER

int run_rtp(int argc, char** argv) {
  (void)argc;
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  const int reason = errno;
  const std::string reader = rtp_reader_path(
      length > 0 ? std::string_view(self, static_cast<std::size_t>(length)) : std::string_view(),
      [](const std::string& path) { return ::access(path.c_str(), X_OK) == 0; },
      QUARNEL_RTP_READER);
  if (reader.empty()) {
    return cli::failure(std::string("cannot find the capture reader: /proc/self/exe does not say "
                                    "where this program is") +
                        (length < 0 ? std::string(" (") + std::strerror(reason) + ")" : ""));
  }
  std::fflush(stdout);
  ::execv(reader.c_str(), argv);
  return cli::failure("cannot run the capture reader " + reader + ": " + std::strerror(errno));
}

#else

int run_rtp(int argc, char** argv) {
  (void)argc;
  (void)argv;
  return cli::failure("rtp is not available: this quarnel-pattern was built without libpcap");
}

#endif

}  // namespace quarnel

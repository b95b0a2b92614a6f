// The subcommands that need a library the others should not load run as
// programs of their own: rtp (libpcap) is quarnel-pattern-rtp, measure
// (libsndfile and FFTW) quarnel-pattern-measure, and the relay, a
// long-running program of sockets, signals and timers, is
// quarnel-pattern-relay. Each is found beside this
// program in a build folder, or where it is installed, QUARNEL_HELPER_DIR
// relative to this program's folder. The path comes from this program's
// own location, never from the environment, the command line or the
// current folder.

#include "pattern/commands/helper_programs.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/messages.h"
#include "pattern/commands/commands.h"

namespace quarnel {

std::string helper_path(std::string_view self, std::string_view program,
                        bool (*beside_exists)(const std::string&), std::string_view installed_dir) {
  if (self.empty() || self.front() != '/') {
    return "";
  }
  const std::string folder(self.substr(0, self.rfind('/') + 1));
  std::string beside = folder + std::string(program);
  if (beside_exists(beside)) {
    return beside;
  }
  return folder + std::string(installed_dir) + "/" + std::string(program);
}

namespace {

// Replaces this process by the helper `program`, argv[0] the subcommand's
// name; returns only when it cannot be run.
[[maybe_unused]] int run_helper(const char* program, const char* what, char** argv) {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  const int reason = errno;
  const std::string helper = helper_path(
      length > 0 ? std::string_view(self, static_cast<std::size_t>(length)) : std::string_view(),
      program, [](const std::string& path) { return ::access(path.c_str(), X_OK) == 0; },
      QUARNEL_HELPER_DIR);
  if (helper.empty()) {
    return cli::failure("cannot find the " + std::string(what) +
                        ": /proc/self/exe does not say where this program is" +
                        (length < 0 ? std::string(" (") + std::strerror(reason) + ")" : ""));
  }
  std::fflush(stdout);
  ::execv(helper.c_str(), argv);
  return cli::failure("cannot run the " + std::string(what) + " " + helper + ": " +
                      std::strerror(errno));
}

}  // namespace

int run_rtp(int argc, char** argv) {
  (void)argc;
#ifdef QUARNEL_RTP
  return run_helper("quarnel-pattern-rtp", "capture reader", argv);
#else
  (void)argv;
  return cli::failure("rtp is not available: this quarnel-pattern was built without libpcap");
#endif
}

int run_impair(int argc, char** argv) {
  (void)argc;
#ifdef QUARNEL_RTP
  return run_helper("quarnel-pattern-rtp", "capture reader", argv);
#else
  (void)argv;
  return cli::failure("impair is not available: this quarnel-pattern was built without libpcap");
#endif
}

int run_relay(int argc, char** argv) {
  (void)argc;
  return run_helper("quarnel-pattern-relay", "relay", argv);
}

int run_measure(int argc, char** argv) {
  (void)argc;
#ifdef QUARNEL_MEASURE
  return run_helper("quarnel-pattern-measure", "measuring program", argv);
#else
  (void)argv;
  return cli::failure(
      "measure is not built in: quarnel was configured without it (it needs libsndfile and FFTW: "
      "libsndfile1-dev, libfftw3-dev)");
#endif
}

}  // namespace quarnel

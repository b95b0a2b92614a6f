// The subcommands that need a library the others should not load run as
// programs of their own: rtp (libpcap) is quarnel-pattern-rtp, measure
// (libsndfile and FFTW) quarnel-pattern-measure. Each is found beside this
// program in a build folder, or where it is installed, QUARNEL_HELPER_DIR
// relative to this program's folder. The path comes from this program's
// own location, never from the environment or the command line.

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

// Replaces this process by the helper `program`, argv[0] the subcommand's
// name; returns only when it cannot be run.
int run_helper(const char* program, const char* what, char** argv) {
  const std::string folder = own_folder();
  const std::string beside = folder + program;
  const std::string installed = folder + QUARNEL_HELPER_DIR + "/" + program;
  const std::string& helper = ::access(beside.c_str(), X_OK) == 0 ? beside : installed;
  std::fflush(stdout);
  ::execv(helper.c_str(), argv);
  return cli::failure("cannot run the " + std::string(what) + " " + helper + ": " +
                      std::strerror(errno));
}

}  // namespace

int run_rtp(int argc, char** argv) {
  (void)argc;
  return run_helper("quarnel-pattern-rtp", "capture reader", argv);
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

#include "io/spare_cores.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quarnel::io {

BackgroundThreads background_threads_wanted() noexcept {
  const char* value = std::getenv("QUARNEL_STORAGE_THREADS");
  if (value != nullptr && std::strcmp(value, "always") == 0) {
    return BackgroundThreads::always;
  }
  if (value != nullptr && std::strcmp(value, "never") == 0) {
    return BackgroundThreads::never;
  }
  return BackgroundThreads::when_cores_are_spare;
}

namespace {

// The runnable threads, from /proc/loadavg ("0.52 0.58 0.59 3/1210 4242":
// the number before the slash); 0 when it cannot be read.
unsigned runnable_threads() noexcept {
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return 0;
  }
  char text[128];
  ssize_t got = 0;
  do {
    got = ::read(fd, text, sizeof text - 1);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) {
    return 0;
  }
  text[got] = '\0';
  const char* slash = std::strchr(text, '/');
  if (slash == nullptr) {
    return 0;
  }
  const char* start = slash;
  while (start > text && start[-1] >= '0' && start[-1] <= '9') {
    --start;
  }
  unsigned count = 0;
  for (const char* digit = start; digit < slash && count < 1'000'000; ++digit) {
    count = count * 10 + static_cast<unsigned>(*digit - '0');
  }
  return count;
}

}  // namespace

bool cores_are_spare(unsigned needed) noexcept {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
    return false;
  }
  const auto cores = static_cast<unsigned>(CPU_COUNT(&cpus));
  const unsigned runnable = runnable_threads();
  return runnable > 0 && runnable + needed <= cores;
}

}  // namespace quarnel::io

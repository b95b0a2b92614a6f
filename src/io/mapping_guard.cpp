#include "io/mapping_guard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>

namespace quarnel::io {

namespace {

// Read by the signal handler: lock-free atomics and a sig_atomic_t, set
// before the mapping is touched.
std::atomic<std::uintptr_t> guarded_start{0};
std::atomic<std::uintptr_t> guarded_end{0};
std::atomic<std::uintptr_t> page_size{4096};
volatile std::sig_atomic_t cut = 0;
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);

// A SIGBUS that is not a guarded mapping's takes its default course; one
// sent by kill(1) is raised again, as returning would lose it.
extern "C" void absorb_or_stop(int signal_number, siginfo_t* info, void* /*context*/) {
  if (info != nullptr && absorb_mapping_fault(info->si_addr)) {
    return;
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

void guard_mapping(const void* start, std::size_t length) noexcept {
  const long size = ::sysconf(_SC_PAGESIZE);
  page_size = size > 0 ? static_cast<std::uintptr_t>(size) : 4096;
  cut = 0;
  guarded_start = reinterpret_cast<std::uintptr_t>(start);
  guarded_end = reinterpret_cast<std::uintptr_t>(start) + length;
  struct sigaction before {};
  if (::sigaction(SIGBUS, nullptr, &before) == 0 && before.sa_handler == SIG_DFL &&
      (before.sa_flags & SA_SIGINFO) == 0) {
    struct sigaction action {};
    action.sa_sigaction = absorb_or_stop;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
  }
}

void unguard_mapping() noexcept {
  guarded_start = 0;
  guarded_end = 0;
}

bool mapping_cut() noexcept { return cut != 0; }

bool absorb_mapping_fault(const void* address) noexcept {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  const std::uintptr_t start = guarded_start;
  const std::uintptr_t end = guarded_end;
  if (at < start || at >= end) {
    return false;
  }
  const std::uintptr_t from = at - at % page_size;
  void* const zeros = ::mmap(reinterpret_cast<void*>(from), end - from, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (zeros == MAP_FAILED) {
    return false;
  }
  cut = 1;
  return true;
}

}  // namespace quarnel::io

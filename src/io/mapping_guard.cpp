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

// The SIGBUS handler that was there before the guard's own.
struct sigaction before_guard {};

// A SIGBUS that is not a guarded mapping's goes to the handler there was
// before (the default action, or a sanitizer's): put back, it takes the
// fault when the touch is made again, and a signal sent by kill(1) is
// raised again for it.
extern "C" void absorb_or_pass_on(int signal_number, siginfo_t* info, void* /*context*/) {
  if (info != nullptr && absorb_mapping_fault(info->si_addr)) {
    return;
  }
  ::sigaction(signal_number, &before_guard, nullptr);
  if (info == nullptr || info->si_code <= 0) {
    std::raise(signal_number);
  }
}

}  // namespace

void guard_mapping(const void* start, std::size_t length) noexcept {
  const long size = ::sysconf(_SC_PAGESIZE);
  page_size = size > 0 ? static_cast<std::uintptr_t>(size) : 4096;
  cut = 0;
  guarded_start = reinterpret_cast<std::uintptr_t>(start);
  guarded_end = reinterpret_cast<std::uintptr_t>(start) + length;
  static bool installed = false;
  struct sigaction before {};
  if (!installed && ::sigaction(SIGBUS, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
    installed = true;
    before_guard = before;
    struct sigaction action {};
    action.sa_sigaction = absorb_or_pass_on;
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
  // From the start of the memory page that faulted: the pages before it
  // still hold the file.
  const std::uintptr_t into_page = at % page_size;
  char* const from = const_cast<char*>(static_cast<const char*>(address)) - into_page;
  void* const zeros = ::mmap(from, end - (at - into_page), PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (zeros == MAP_FAILED) {
    return false;
  }
  cut = 1;
  return true;
}

}  // namespace quarnel::io

#include "cli/out_of_memory.h"

#include <cstddef>
#include <cstring>
#include <new>

#include <unistd.h>

#include "io/replacement_file.h"

namespace quarnel::cli {

namespace {

char activity[256] = "running";
std::size_t activity_length = std::strlen("running");

void write_text(const char* text, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t done = ::write(STDERR_FILENO, text, size);
    if (done <= 0) {
      return;
    }
    text += done;
    size -= static_cast<std::size_t>(done);
  }
}

// No allocation from here on: the temporaries go, the message is written
// from fixed pieces, and the process ends without running what exit()
// would (the buffered reports are left unwritten, as after any failure).
[[noreturn]] void out_of_memory() noexcept {
  io::remove_pending_temporaries();
  static constexpr char LEAD[] = "quarnel-pattern: out of memory while ";
  write_text(LEAD, sizeof LEAD - 1);
  write_text(activity, activity_length);
  write_text("\n", 1);
  ::_exit(1);
}

}  // namespace

void report_out_of_memory_as_failure(std::string_view doing) noexcept {
  set_activity(doing);
  std::set_new_handler(out_of_memory);
}

void set_activity(std::string_view doing) noexcept {
  activity_length = doing.size() < sizeof activity ? doing.size() : sizeof activity - 1;
  std::memcpy(activity, doing.data(), activity_length);
}

}  // namespace quarnel::cli

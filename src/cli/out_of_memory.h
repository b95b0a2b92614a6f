// A failed allocation ends a run as every other failure does: one message,
// "quarnel-pattern: out of memory while DOING", exit status 1, and no
// temporary file left beside an output. The programs are built without
// exceptions, so operator new's failure cannot be caught where it happens;
// the handler installed here runs in its place, and the message names
// what the program said it was doing last.
#pragma once

#include <string_view>

namespace quarnel::cli {

// Installs the handler for the rest of the run; `doing` is what the run
// does until set_activity says more ("plotting", "reading call.pcap").
void report_out_of_memory_as_failure(std::string_view doing) noexcept;

// What the run does from now on, as the message will say it: copied,
// since the memory to make a message may be gone by then, and cut at 255
// bytes.
void set_activity(std::string_view doing) noexcept;

}  // namespace quarnel::cli

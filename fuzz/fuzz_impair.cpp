// impair on arbitrary files: libFuzzer's bytes are the capture, pcap or
// pcapng (hostile block lengths, sections, records cut short), and impair
// copies it without the packets a fixed pattern drops. Whatever the bytes,
// it must end with a status and never read or write out of bounds.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "impair/impair_command.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const quarnel::fuzzing::MemoryFile pattern;
  static const quarnel::fuzzing::MemoryFile capture;
  // Received, erased, erased, received (G.192 words).
  std::string pattern_path =
      "/proc/self/fd/" +
      std::to_string(pattern.reset(std::string("\x21\x6B\x20\x6B\x20\x6B\x21\x6B", 8)));
  std::string capture_path =
      "/proc/self/fd/" +
      std::to_string(capture.reset(std::string(reinterpret_cast<const char*>(data), size)));
  std::string name = "impair";
  std::string quiet = "-q";
  std::string out = "/dev/null";
  std::vector<char*> argv = {name.data(),         quiet.data(), pattern_path.data(),
                             capture_path.data(), out.data(),   nullptr};
  const int status = quarnel::impair::run_impair(static_cast<int>(argv.size() - 1), argv.data());
  if (status != 0 && status != 1) {
    std::abort();
  }
  return 0;
}

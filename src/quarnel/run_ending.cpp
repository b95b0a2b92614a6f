#include "quarnel/run_ending.h"

#include <cinttypes>

namespace quarnel {

void report_error(const char* text, int error) {
  errno = error;
  std::perror(text);
}

int finish_run(const RunPaths& paths, std::int64_t cut_offset, const char* a_unit, const char* unit,
               io::FileDescriptor& input, io::FileDescriptor& pattern_file,
               const ErrorPatternStream& pattern, OutputBitstream& output, RunCounters& counters) {
  if (cut_offset >= 0) {
    std::fprintf(stderr,
                 "Warning: Input bit stream file %s ends inside %s, at byte offset %" PRId64
                 ": that %s is dropped\n",
                 paths.input, a_unit, cut_offset, unit);
  }
  input.close();
  pattern_file.close();
  if (!output.commit(paths.output)) {
    return 1;
  }
  counters.pattern_wraps = pattern.wrap_count();
  print_run_summary(stderr, paths, counters);
  return 0;
}

}  // namespace quarnel

// Whether a run may hand its reads and writes to threads of their own.
//
// A frame loop whose reads or writes go on in threads of their own beats a
// plain copy on an idle machine, as its stages run on cores of their own.
// In a sweep that keeps every core busy (xargs -P with one job a core)
// those threads only take turns with the other jobs, and cost more than
// they save: the loop is faster doing each stage in turn. So the choice is
// made when a run starts its second block, from how many threads are
// runnable on the machine at that moment.
#pragma once

#include <cstdint>

namespace quarnel::io {

enum class BackgroundThreads : std::uint8_t {
  when_cores_are_spare,  // the default
  always,
  never,
};

// The developers' setting QUARNEL_STORAGE_THREADS ("always", "never"; any
// other value or none: when_cores_are_spare), for benchmarks that measure
// both ways. Read once, at start-up.
[[nodiscard]] BackgroundThreads background_threads_wanted() noexcept;

// True when the threads this process may run on outnumber the runnable
// threads of the machine (this one among them) by `needed`: /proc/loadavg's
// count of runnable threads against the CPUs of this process's affinity
// mask. False when either cannot be read.
[[nodiscard]] bool cores_are_spare(unsigned needed) noexcept;

[[nodiscard]] inline bool use_background_threads(BackgroundThreads wanted,
                                                 unsigned needed) noexcept {
  switch (wanted) {
    case BackgroundThreads::always:
      return true;
    case BackgroundThreads::never:
      return false;
    case BackgroundThreads::when_cores_are_spare:
      break;
  }
  return cores_are_spare(needed);
}

}  // namespace quarnel::io

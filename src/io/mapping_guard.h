// A file mapped for reading that another process may shorten during the
// run. Touching the mapping past the file's new end raises SIGBUS, which
// would end the program without a word. While a mapping is guarded, that
// fault instead puts zeros in place of the rest of the mapping, so that
// the touch goes through, and is remembered: the reader asks mapping_cut()
// after each read from the mapping and fails as for any failed read.
//
// The fault is taken by the program's SIGBUS handler: the guard's own,
// installed by the first guard_mapping, which passes any other fault on to
// the handler there was before, or the replacement file's
// (io/replacement_file.h), installed later, which asks
// absorb_mapping_fault first. One mapping is guarded at a time.
#pragma once

#include <cstddef>

namespace quarnel::io {

// Guards the `length` bytes mapped at `start` (a page boundary).
void guard_mapping(const void* start, std::size_t length) noexcept;

// Ends the guard, before the mapping goes.
void unguard_mapping() noexcept;

// Whether a touch of the guarded mapping found the file shortened.
[[nodiscard]] bool mapping_cut() noexcept;

// For a SIGBUS handler: when `address` lies in the guarded mapping, puts
// zeros in place of the mapping from its page to the end and returns true;
// the faulting touch then goes on. Async-signal-safe.
bool absorb_mapping_fault(const void* address) noexcept;

}  // namespace quarnel::io

// A pattern as its runs: the lengths of its alternating runs of received
// and erased frames, in order, which is all a chain fit reads. A run of a
// thousand frames costs a byte or two (a varint), so a pattern of 10^6
// frames takes some kilobytes. Past an in-memory limit the runs go on in an
// unlinked temporary file, read back a buffer at a time, so memory does not
// grow with the pattern's length; a fit reads them once per iteration.
//
// Beside the order, the distinct lengths of each kind of run are kept (at
// most sqrt(2 n) of each for n frames, since they add up to at most n), for
// the block tables that a pass over the runs looks up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

namespace quarnel {

class FrameRuns {
 public:
  // In-memory bytes before the runs go to a temporary file.
  static constexpr std::size_t MEMORY_LIMIT = std::size_t{8} << 20U;

  explicit FrameRuns(std::size_t memory_limit = MEMORY_LIMIT) noexcept
      : memory_limit_(memory_limit) {}
  FrameRuns(const FrameRuns&) = delete;
  FrameRuns& operator=(const FrameRuns&) = delete;
  ~FrameRuns();

  // The next `count` frames; erased[i] is 1 for an erased frame, else 0.
  void add(const unsigned char* erased, std::size_t count);
  // Ends the last run. Call once, after the last frame.
  void finish();

  [[nodiscard]] std::uint64_t frames() const noexcept { return frames_; }
  [[nodiscard]] std::uint64_t erased() const noexcept { return erased_; }
  [[nodiscard]] std::uint64_t runs() const noexcept { return runs_; }
  [[nodiscard]] bool first_erased() const noexcept { return first_erased_; }
  // Whether the runs went to a temporary file.
  [[nodiscard]] bool spilled() const noexcept { return spill_ != nullptr; }
  // The distinct lengths of the runs of received (0) and erased (1) frames.
  [[nodiscard]] const std::set<std::uint64_t>& lengths(int erased) const noexcept {
    return lengths_[erased];
  }

  // Calls visit(erased, length) for every run, in order. Returns false
  // when the temporary file could not be written or read back.
  template <typename Visit>
  bool for_each(Visit visit) const {
    bool erased = first_erased_;
    const auto decode = [&](const unsigned char* bytes, std::size_t size, std::size_t& used) {
      std::size_t at = 0;
      while (at < size) {
        std::uint64_t length = 0;
        unsigned shift = 0;
        std::size_t end = at;
        while (end < size && (bytes[end] & 0x80U) != 0) {
          ++end;
        }
        if (end == size) {
          break;  // a varint cut by the buffer's end: read it with the next
        }
        for (; at <= end; ++at, shift += 7) {
          length |= std::uint64_t{bytes[at] & 0x7FU} << shift;
        }
        visit(erased, length);
        erased = !erased;
      }
      used = at;
    };
    if (spill_ != nullptr) {
      if (!read_spill([&](const unsigned char* bytes, std::size_t size, std::size_t& used) {
            decode(bytes, size, used);
          })) {
        return false;
      }
    }
    std::size_t used = 0;
    decode(bytes_.data(), bytes_.size(), used);
    return true;
  }

 private:
  void end_run();
  void flush();
  // Feeds the temporary file's bytes to take(bytes, size, used), which
  // says how many it used; the rest is kept for the next buffer.
  template <typename Take>
  bool read_spill(Take take) const;
  bool read_spill_buffers(void (*take)(void*, const unsigned char*, std::size_t, std::size_t&),
                          void* context) const;

  std::size_t memory_limit_;
  std::uint64_t frames_ = 0;
  std::uint64_t erased_ = 0;
  std::uint64_t runs_ = 0;
  std::uint64_t run_ = 0;  // length of the run still open
  bool current_erased_ = false;
  bool first_erased_ = false;
  bool finished_ = false;
  bool spill_failed_ = false;
  std::vector<unsigned char> bytes_;  // varints not yet in the file
  std::FILE* spill_ = nullptr;
  std::set<std::uint64_t> lengths_[2];
};

template <typename Take>
bool FrameRuns::read_spill(Take take) const {
  return read_spill_buffers(
      [](void* context, const unsigned char* bytes, std::size_t size, std::size_t& used) {
        (*static_cast<Take*>(context))(bytes, size, used);
      },
      &take);
}

}  // namespace quarnel

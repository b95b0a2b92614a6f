/*
 * Cuts a stream of frame flags into alternating runs and stores each run's length as a varint, in
 * memory up to a limit and then in a temporary file. Blocks may split a run anywhere, since the
 * open run carries over between calls until a frame of the other kind or the finishing call closes
 * it. Only the first run's kind is stored, so a reader recovers the others by alternation.
 */
#include "pattern/fit/frame_runs.h"

#include <cstring>

namespace quarnel {

FrameRuns::~FrameRuns() {
  if (spill_ != nullptr) {
    std::fclose(spill_);
  }
}

void FrameRuns::add(const unsigned char* erased, std::size_t count) {
  std::size_t i = 0;
  // Taking the kind from the first frame keeps the first run from being empty, so end_run() skips
  // none and the alternation holds.
  if (frames_ == 0 && count > 0) {
    first_erased_ = erased[0] != 0;
    current_erased_ = first_erased_;
  }
  while (i < count) {
    // The rest of the current run in this block.
    const unsigned char want = current_erased_ ? 1 : 0;
    std::size_t end = i;
    while (end < count && erased[end] == want) {
      ++end;
    }
    run_ += end - i;
    if (current_erased_) {
      erased_ += end - i;
    }
    frames_ += end - i;
    i = end;
    if (i < count) {
      end_run();
      current_erased_ = !current_erased_;
    }
  }
}

void FrameRuns::end_run() {
  if (run_ == 0) {
    return;
  }
  lengths_[current_erased_ ? 1 : 0].insert(run_);
  ++runs_;
  // Seven bits a byte, lowest first, with the high bit set on all but the last: 300 becomes 0xAC
  // 0x02.
  std::uint64_t value = run_;
  while (value >= 0x80U) {
    bytes_.push_back(static_cast<unsigned char>(value | 0x80U));
    value >>= 7U;
  }
  bytes_.push_back(static_cast<unsigned char>(value));
  run_ = 0;
  if (bytes_.size() >= memory_limit_) {
    flush();
  }
}

void FrameRuns::flush() {
  if (spill_ == nullptr) {
    spill_ = std::tmpfile();
    if (spill_ == nullptr) {
      // No temporary file: the runs stay in memory.
      memory_limit_ = SIZE_MAX;
      return;
    }
  }
  if (std::fwrite(bytes_.data(), 1, bytes_.size(), spill_) != bytes_.size()) {
    spill_failed_ = true;  // the file is short of room: the runs are lost
  }
  bytes_.clear();
}

void FrameRuns::finish() {
  if (!finished_) {
    finished_ = true;
    end_run();
  }
}

bool FrameRuns::read_spill_buffers(void (*take)(void*, const unsigned char*, std::size_t,
                                                std::size_t&),
                                   void* context) const {
  if (spill_failed_ || std::fflush(spill_) != 0 || std::fseek(spill_, 0, SEEK_SET) != 0) {
    return false;
  }
  constexpr std::size_t BUFFER = 1U << 16U;
  unsigned char buffer[BUFFER];
  std::size_t kept = 0;
  for (;;) {
    const std::size_t got = std::fread(buffer + kept, 1, BUFFER - kept, spill_);
    const std::size_t size = kept + got;
    if (got == 0) {
      // Bytes still kept at the end of the file are a varint cut short, so the read fails.
      const bool ok = std::ferror(spill_) == 0 && kept == 0;
      // Back to the end, so that a later flush appends.
      std::fseek(spill_, 0, SEEK_END);
      return ok;
    }
    std::size_t used = 0;
    take(context, buffer, size, used);
    kept = size - used;
    // A varint cut by the buffer's end moves to the front, where the next read completes it.
    std::memmove(buffer, buffer + used, kept);
  }
}

}  // namespace quarnel

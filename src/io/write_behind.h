// Writes one buffer on a thread of its own while the caller fills the next.
//
// A loop that reads, works on and writes its data in blocks spends its time
// in the three one after another; with the write of each block going on
// behind the work on the next, the work costs only the time it takes beyond
// the write. The file sees the same writes, in the same order, as write_all
// calls made in the caller's place would make, and a failed write stops all
// later ones: its error is the answer to the next call.
//
// The thread is started with the first write handed over, so a run that
// writes everything with write_now never starts one. When the system cannot
// start it, the writes are made in the caller.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace quarnel::io {

class WriteBehind {
 public:
  explicit WriteBehind(int fd) noexcept : fd_(fd) {}
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  // Waits for the write in flight, then ends the thread.
  ~WriteBehind();

  // Hands over `size` bytes at `data`, which must stay as they are until
  // the next call. Waits first for the write handed over before; returns
  // its errno (and hands nothing over), or 0.
  int write_later(const void* data, std::size_t size) noexcept;

  // Waits for the write in flight, then writes `size` bytes at `data` in
  // the caller. Returns the errno of the first of the two that failed, or 0.
  int write_now(const void* data, std::size_t size) noexcept;

  // Waits for the write in flight. Returns 0 or its errno.
  int finish() noexcept;

 private:
  static void* run(void* self) noexcept;
  bool start_thread() noexcept;

  int fd_;
  int error_ = 0;  // the errno of the first write that failed
  bool started_ = false;
  bool quit_ = false;
  const void* data_ = nullptr;  // the write in flight, if any
  std::size_t size_ = 0;
  bool pending_ = false;
  pthread_t thread_{};
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
};

}  // namespace quarnel::io

// One read or write at a time on a thread of its own, while the caller
// goes on with other work: the thread that lets a frame loop read its next
// block, or write its last one, as it works on the one between.
//
// The thread is started with the first transfer, so a run that never
// starts one costs nothing. When the system cannot start a thread, each
// transfer is made in the caller when it is started: slower, not different.
#pragma once

#include <pthread.h>

#include <cstddef>

#include "io/transfer.h"

namespace quarnel::io {

class BackgroundTransfer {
 public:
  BackgroundTransfer() noexcept = default;
  BackgroundTransfer(const BackgroundTransfer&) = delete;
  BackgroundTransfer& operator=(const BackgroundTransfer&) = delete;
  // Waits for the transfer in flight, then ends the thread.
  ~BackgroundTransfer();

  // Starts read_fully(fd, buffer, size) or write_all(fd, data, size). The
  // buffer belongs to the transfer until wait() returns; a transfer started
  // before must have been waited for.
  void start_read(int fd, void* buffer, std::size_t size) noexcept;
  void start_write(int fd, const void* data, std::size_t size) noexcept;
  // write_all_gathered(fd, pieces, count): the pieces and the bytes they
  // point to belong to the transfer until wait() returns.
  void start_write_gathered(int fd, iovec* pieces, std::size_t count) noexcept;

  // Waits for the transfer started last. Returns the bytes it read (0 for
  // a write) and the errno of its failure, or 0.
  ReadResult wait() noexcept;

  [[nodiscard]] bool in_flight() const noexcept { return in_flight_; }

 private:
  struct Job {
    bool write = false;
    int fd = -1;
    void* buffer = nullptr;
    std::size_t size = 0;     // bytes, or pieces of a gathered write
    iovec* pieces = nullptr;  // a gathered write's
  };

  void start(const Job& job) noexcept;
  static ReadResult run_job(const Job& job) noexcept;
  static void* run(void* self) noexcept;

  bool in_flight_ = false;     // started and not yet waited for; the caller's own
  bool started_ = false;       // the thread runs
  bool start_failed_ = false;  // the system would not start it: not asked again
  // Shared with the thread, under lock_:
  Job job_;
  ReadResult result_;
  bool pending_ = false;  // job_ handed over and not yet done
  bool quit_ = false;
  pthread_t thread_{};
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
};

}  // namespace quarnel::io

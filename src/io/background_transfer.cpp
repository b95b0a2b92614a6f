#include "io/background_transfer.h"

namespace quarnel::io {

BackgroundTransfer::~BackgroundTransfer() {
  if (!started_) {
    return;
  }
  pthread_mutex_lock(&lock_);
  // The thread may still be using the caller's buffer, so the job is finished before quitting.
  while (pending_) {
    pthread_cond_wait(&changed_, &lock_);
  }
  quit_ = true;
  pthread_cond_broadcast(&changed_);
  pthread_mutex_unlock(&lock_);
  // Joined before the members go away, since the thread still has to release lock_.
  pthread_join(thread_, nullptr);
}

ReadResult BackgroundTransfer::run_job(const Job& job) noexcept {
  if (job.pieces != nullptr) {
    return {0, write_all_gathered(job.fd, job.pieces, job.size)};
  }
  if (job.write) {
    return {0, write_all(job.fd, job.buffer, job.size)};
  }
  return read_fully(job.fd, job.buffer, job.size);
}

void* BackgroundTransfer::run(void* self) noexcept {
  auto& transfer = *static_cast<BackgroundTransfer*>(self);
  pthread_mutex_lock(&transfer.lock_);
  for (;;) {
    while (!transfer.pending_ && !transfer.quit_) {
      pthread_cond_wait(&transfer.changed_, &transfer.lock_);
    }
    if (!transfer.pending_) {
      break;
    }
    // Copied so that the lock is not held during a transfer that may block.
    const Job job = transfer.job_;
    pthread_mutex_unlock(&transfer.lock_);
    const ReadResult result = run_job(job);
    pthread_mutex_lock(&transfer.lock_);
    // Stored before pending_ is cleared, under the same lock, so a waiter that sees the job done
    // also sees its result.
    transfer.result_ = result;
    transfer.pending_ = false;
    pthread_cond_broadcast(&transfer.changed_);
  }
  pthread_mutex_unlock(&transfer.lock_);
  return nullptr;
}

void BackgroundTransfer::start(const Job& job) noexcept {
  in_flight_ = true;
  if (!started_ && !start_failed_) {
    // A transfer needs little stack: a small one keeps the thread's memory
    // to what it touches, whatever the process's stack limit says.
    constexpr std::size_t STACK_BYTES = std::size_t{64} * 1024;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
      pthread_attr_setstacksize(&attributes, STACK_BYTES);
      started_ = pthread_create(&thread_, &attributes, &BackgroundTransfer::run, this) == 0;
      pthread_attr_destroy(&attributes);
    }
    start_failed_ = !started_;
  }
  if (!started_) {
    result_ = run_job(job);
    return;
  }
  pthread_mutex_lock(&lock_);
  job_ = job;
  pending_ = true;
  pthread_cond_broadcast(&changed_);
  pthread_mutex_unlock(&lock_);
}

void BackgroundTransfer::start_read(int fd, void* buffer, std::size_t size) noexcept {
  start({false, fd, buffer, size});
}

void BackgroundTransfer::start_write(int fd, const void* data, std::size_t size) noexcept {
  // The thread only reads the bytes; the job's pointer is not const so that
  // one field serves both directions.
  start({true, fd, const_cast<void*>(data), size});
}

void BackgroundTransfer::start_write_gathered(int fd, iovec* pieces, std::size_t count) noexcept {
  start({true, fd, nullptr, count, pieces});
}

ReadResult BackgroundTransfer::wait() noexcept {
  // A second wait() without a new start gets a default result, not the previous one again.
  if (!in_flight_) {
    return {};
  }
  in_flight_ = false;
  if (started_) {
    pthread_mutex_lock(&lock_);
    while (pending_) {
      pthread_cond_wait(&changed_, &lock_);
    }
    pthread_mutex_unlock(&lock_);
  }
  // Needs no lock: the thread leaves result_ alone until another job is pending.
  return result_;
}

}  // namespace quarnel::io

#include "io/write_behind.h"

#include "io/transfer.h"

namespace quarnel::io {

WriteBehind::~WriteBehind() {
  if (!started_) {
    return;
  }
  pthread_mutex_lock(&lock_);
  while (pending_) {
    pthread_cond_wait(&changed_, &lock_);
  }
  quit_ = true;
  pthread_cond_broadcast(&changed_);
  pthread_mutex_unlock(&lock_);
  pthread_join(thread_, nullptr);
}

void* WriteBehind::run(void* self) noexcept {
  auto& writer = *static_cast<WriteBehind*>(self);
  pthread_mutex_lock(&writer.lock_);
  for (;;) {
    while (!writer.pending_ && !writer.quit_) {
      pthread_cond_wait(&writer.changed_, &writer.lock_);
    }
    if (!writer.pending_) {
      break;
    }
    const void* const data = writer.data_;
    const std::size_t size = writer.size_;
    pthread_mutex_unlock(&writer.lock_);
    const int error = write_all(writer.fd_, data, size);
    pthread_mutex_lock(&writer.lock_);
    writer.error_ = error;
    writer.pending_ = false;
    pthread_cond_broadcast(&writer.changed_);
  }
  pthread_mutex_unlock(&writer.lock_);
  return nullptr;
}

bool WriteBehind::start_thread() noexcept {
  // The writes need little stack: a small one keeps the thread's memory
  // to what it touches, whatever the process's stack limit says.
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return false;
  }
  pthread_attr_setstacksize(&attributes, 64 * 1024);
  started_ = pthread_create(&thread_, &attributes, &WriteBehind::run, this) == 0;
  pthread_attr_destroy(&attributes);
  return started_;
}

int WriteBehind::finish() noexcept {
  if (!started_) {
    return error_;
  }
  pthread_mutex_lock(&lock_);
  while (pending_) {
    pthread_cond_wait(&changed_, &lock_);
  }
  const int error = error_;
  pthread_mutex_unlock(&lock_);
  return error;
}

int WriteBehind::write_later(const void* data, std::size_t size) noexcept {
  if (const int error = finish(); error != 0) {
    return error;
  }
  if (!started_ && !start_thread()) {
    error_ = write_all(fd_, data, size);
    return 0;
  }
  pthread_mutex_lock(&lock_);
  data_ = data;
  size_ = size;
  pending_ = true;
  pthread_cond_broadcast(&changed_);
  pthread_mutex_unlock(&lock_);
  return 0;
}

int WriteBehind::write_now(const void* data, std::size_t size) noexcept {
  if (const int error = finish(); error != 0) {
    return error;
  }
  error_ = write_all(fd_, data, size);
  return error_;
}

}  // namespace quarnel::io

// How long each datagram is held before it leaves, in nanoseconds, in the
// order the datagrams arrive: one delay for all, or the network delays of
// a trace in turn, started again from its first row after its last.
#pragma once

#include <cstdint>
#include <vector>

namespace quarnel::relay {

class DelaySchedule {
 public:
  DelaySchedule() = default;
  explicit DelaySchedule(std::vector<std::int64_t> delays) noexcept : delays_(std::move(delays)) {}

  // One delay for every datagram (--delay): there is no trace to start
  // again, so the report counts no wraps of one.
  [[nodiscard]] static DelaySchedule constant(std::int64_t delay) {
    DelaySchedule schedule({delay});
    schedule.constant_ = true;
    return schedule;
  }

  // No delay at all: datagrams leave as they come, without a queue.
  [[nodiscard]] bool none() const noexcept { return delays_.empty(); }

  [[nodiscard]] std::int64_t next() noexcept {
    if (next_ == delays_.size()) {
      next_ = 0;
      wraps_ += constant_ ? 0 : 1;
    }
    return delays_[next_++];
  }

  // Times the trace was started again from its first row.
  [[nodiscard]] std::uint64_t wraps() const noexcept { return wraps_; }

 private:
  std::vector<std::int64_t> delays_;
  std::size_t next_ = 0;
  std::uint64_t wraps_ = 0;
  bool constant_ = false;
};

}  // namespace quarnel::relay

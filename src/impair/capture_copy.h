// A capture copied record by record with some of its packet records left
// out, every other byte as it was: the file's header, every pcapng block
// that is not a packet (sections, interfaces, names, statistics), and the
// packets kept. A pcap record starts where the one before ended; a pcapng
// packet block ends with its own length, so it starts that far back from
// its end.
#pragma once

#include <cstdint>
#include <string>

namespace quarnel::impair {

class CaptureCopy {
 public:
  // Copies from `in` (read with pread, so that its reader's position
  // stays) to `out`. `start` is where the first record begins.
  CaptureCopy(int in, int out, bool pcapng, long start) noexcept
      : in_(in), out_(out), pcapng_(pcapng), record_start_(start), copied_to_(0) {}

  // The packet record that ends at `end` (the reader's position after
  // it): left out when `drop`. `swapped`: its section's byte order is not
  // this machine's. False after a failure, with error() saying why.
  bool record(long end, bool drop, bool swapped);
  // Copies the rest of the file after the last record.
  bool finish();

  // After a failure: the errno of the write that failed, or 0 and
  // message() says what is wrong with the capture.
  [[nodiscard]] int error() const noexcept { return error_; }
  [[nodiscard]] const std::string& message() const noexcept { return message_; }

 private:
  bool copy_to(long end);

  int in_;
  int out_;
  bool pcapng_;
  long record_start_;  // pcap: where the next record begins
  long copied_to_;     // bytes of `in` dealt with
  int error_ = 0;
  std::string message_;
};

}  // namespace quarnel::impair

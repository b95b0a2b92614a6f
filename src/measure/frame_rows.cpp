/*
 * Rows gather in a string that goes to the descriptor in blocks of about 64 KiB. The last block is
 * written only by finish(), which also hands over the first write error.
 */
#include "measure/frame_rows.h"

#include <cstdio>

#include "io/transfer.h"
#include "measure/measure_report.h"

namespace quarnel::measure {

namespace {

constexpr std::size_t FLUSH_AT = std::size_t{64} * 1024;

}  // namespace

FrameRows::FrameRows(int fd) : fd_(fd) {
  // A row adds at most 127 characters to a buffer still below FLUSH_AT.
  buffer_.reserve(FLUSH_AT + 128);
  buffer_ = "frame,class,active,lsd_db,snr_db\n";
}

void FrameRows::add(std::uint64_t frame, FrameClass frame_class, bool active, double distance_db,
                    std::optional<double> snr_db) {
  char row[128];
  std::snprintf(row, sizeof row, "%llu,%s,%d,%s,%s\n", static_cast<unsigned long long>(frame),
                frame_class_name(frame_class), active ? 1 : 0, format_db(distance_db).c_str(),
                snr_db ? format_db(*snr_db).c_str() : "");
  buffer_ += row;
  if (buffer_.size() >= FLUSH_AT) {
    flush();
  }
}

void FrameRows::flush() {
  // After a failure nothing more is written, but the buffer is still emptied.
  if (error_ == 0) {
    error_ = io::write_all(fd_, buffer_.data(), buffer_.size());
  }
  buffer_.clear();
}

int FrameRows::finish() {
  flush();
  return error_;
}

}  // namespace quarnel::measure

// --frames-out: one CSV row per frame, after a header line:
//   frame,class,active,lsd_db,snr_db
// frame counts from 0 (its samples start at frame x samples a frame);
// active is 1 or 0; snr_db is empty on erased frames, which have none.
// Written through a buffer to a descriptor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "measure/frame_class.h"

namespace quarnel::measure {

class FrameRows {
 public:
  explicit FrameRows(int fd);

  void add(std::uint64_t frame, FrameClass frame_class, bool active, double distance_db,
           std::optional<double> snr_db);

  // Writes what is buffered; the errno of the first failed write, or 0.
  int finish();

 private:
  void flush();

  int fd_;
  int error_ = 0;
  std::string buffer_;
};

}  // namespace quarnel::measure

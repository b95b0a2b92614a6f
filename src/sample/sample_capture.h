// The sample call as its receiver would have captured it: a pcap file
// (Ethernet, IPv4, UDP from 192.0.2.1:40000 to 192.0.2.2:5004) of one RTP
// packet a frame, AMR octet-aligned (RFC 4867, 4.4) with one table entry,
// 20 ms and 160 timestamp ticks apart. Sequence numbers start at 65000,
// so a call of more than 536 frames wraps them. Frames without a packet
// are the lost ones. The pcap headers come from formats/capture_file.h.
#pragma once

#include <cstdint>
#include <string>

#include "formats/bitstream_frame.h"

namespace quarnel {

class SampleCapture {
 public:
  // Writes to `fd`, open on the file messages call `path`.
  SampleCapture(const char* path, int fd);

  // The packet of frame `index`; false after a failed write, reported.
  bool add(std::uint64_t index, const BitstreamFrame& frame);
  // Writes what is buffered; false after a failure, reported.
  bool flush();

 private:
  std::string path_;
  int fd_;
  unsigned char buffer_[65536];
  std::size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace quarnel

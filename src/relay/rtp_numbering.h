// The number of an RTP packet in its stream, from its 16-bit sequence
// number extended past each wrap (RFC 3550, appendix A.1): 0 for the first
// packet the relay saw, and on by sequence number, so that the words of
// the pattern follow the sender's order, not the network's. Only RTP
// version 2 with a whole fixed header is numbered; the stream is the SSRC
// of the first such packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "formats/rtp_sequence.h"

namespace quarnel::relay {

enum class RtpVerdict {
  numbered,      // a packet of the stream: `number` is its number
  not_rtp,       // not RTP version 2 with its fixed header
  other_stream,  // RTP of another SSRC
  before_first,  // of the stream, but numbered before the first packet seen, or a
                 // stray (more than 3000 from the highest)
};

struct RtpNumber {
  RtpVerdict verdict = RtpVerdict::not_rtp;
  std::uint64_t number = 0;
};

class RtpNumbering {
 public:
  [[nodiscard]] RtpNumber number(const unsigned char* datagram, std::size_t size) noexcept;

 private:
  bool started_ = false;
  std::uint32_t ssrc_ = 0;
  RtpSequence sequence_;
};

}  // namespace quarnel::relay

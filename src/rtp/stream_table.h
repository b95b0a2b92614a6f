// Every RTP stream of a capture, read in one pass: packets are decoded to
// UDP, filtered by port, read as RTP, and grouped by source and
// destination address and port and SSRC. What could not be used is
// counted, so that the run can say so.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rtp/amr_payload.h"
#include "rtp/capture_reader.h"
#include "rtp/rtp_stream.h"

namespace quarnel::rtp {

enum class PayloadKind { generic, amr, amr_be };

struct ReadSettings {
  std::optional<std::uint16_t> port;  // either end
  std::optional<std::uint32_t> ssrc;
  PayloadKind payload = PayloadKind::generic;
  std::uint32_t frames_per_packet = 1;  // generic payloads
  Playout playout;
};

struct CaptureCounts {
  std::uint64_t fragments = 0;  // IP fragments, skipped
  std::uint64_t cut_short = 0;  // kept short by the snap length...
  std::uint64_t unusable = 0;   // ...so short that the RTP header is not whole
};

class StreamTable {
 public:
  explicit StreamTable(const ReadSettings& settings) : settings_(settings) {}

  // Reads every packet; false after a failure, with the message in `error`.
  bool read(CaptureReader& capture, std::string& error);

  // The streams that look like RTP, most packets first.
  [[nodiscard]] std::vector<const RtpStream*> streams() const;
  [[nodiscard]] const CaptureCounts& counts() const noexcept { return counts_; }

 private:
  void add(const CapturedPacket& packet, int link_type);

  ReadSettings settings_;
  std::map<StreamKey, RtpStream> streams_;
  RtpStream* last_ = nullptr;  // consecutive packets mostly share a stream
  AmrContents amr_;
  CaptureCounts counts_;
};

}  // namespace quarnel::rtp

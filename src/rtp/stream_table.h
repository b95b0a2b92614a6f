// Every RTP stream of a capture, read in one pass: packets are decoded to
// UDP, filtered by port, read as RTP, and grouped by source and
// destination address and port and SSRC. What could not be used is
// counted, so that the run can say so.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "rtp/amr_payload.h"
#include "rtp/call_sdp.h"
#include "rtp/candidate_flows.h"
#include "rtp/capture_reader.h"
#include "rtp/opus_payload.h"
#include "rtp/rtp_stream.h"

namespace quarnel::rtp {

struct ReadSettings {
  std::optional<std::uint16_t> port;  // either end
  std::optional<std::uint32_t> ssrc;
  PayloadKind payload = PayloadKind::generic;
  bool payload_given = false;  // else a stream's SDP may choose it
  // Generic payloads; 0: as the timestamps say.
  std::uint32_t frames_per_packet = 0;
  // The clock of every stream, --clock-rate's; without it AMR's, and
  // AMR-WB's for a stream whose tables of contents show AMR-WB frames.
  StreamClock clock;
  StreamClock wideband_clock;
  bool clock_given = false;
  // False: every packet through the general checks, for tests that
  // compare the two paths.
  bool fast_paths = true;
};

struct CaptureCounts {
  std::uint64_t fragments = 0;  // IP fragments, skipped
  std::uint64_t cut_short = 0;  // kept short by the snap length...
  std::uint64_t unusable = 0;   // ...so short that the RTP header is not whole
  std::uint64_t too_deep = 0;   // IPv6 packets with too many extension headers to read
  // Flows of one packet given up to make room for newer ones, and SDP
  // sections past the most that are kept.
  std::uint64_t flows_given_up = 0;
  std::uint64_t sdp_dropped = 0;
  // The number of a last record that the capture cut off (a capture still
  // being written, or its writer killed), the end of what was read; or 0.
  std::uint64_t cut_short_record = 0;
};

// The packets of a stream whose AMR layout is checked against the one
// named.
inline constexpr std::uint64_t LAYOUT_SAMPLE = 1024;

struct StreamKeyHash {
  std::size_t operator()(const StreamKey& key) const noexcept;
};

class StreamTable {
 public:
  explicit StreamTable(const ReadSettings& settings) : settings_(settings) {}

  // An SDP given by hand, for the streams it announces.
  void add_sdp(std::string_view sdp) { calls_.add(parse_sdp(sdp)); }

  // Reads every packet; false after a failure, with the message in `error`.
  bool read(CaptureReader& capture, std::string& error);

  // The streams that look like RTP (every stream of --ssrc's), most
  // packets first.
  [[nodiscard]] std::vector<const RtpStream*> streams() const;
  [[nodiscard]] const CaptureCounts& counts() const noexcept { return counts_; }
  // The packet times of an Opus stream's packets; null for another.
  [[nodiscard]] const OpusPacketTimes* opus_times(const RtpStream& stream) const;
  // The offline bound, found at `bound_ns`, played on every stream from
  // this one reading: false, with the streams left half done, where a
  // stream's buffer did not keep all its late packets, and the capture
  // must be read again at the bound.
  [[nodiscard]] bool play_at_bound(std::int64_t bound_ns);

 private:
  void add(const CapturedPacket& packet);
  // The packet of an IPv4 stream already seen, whole and plain (IPv4
  // without options, RTP without padding, extension or CSRCs), read at
  // fixed offsets (its IPv4 header at IpAt, a constant for the compiler)
  // and handed to the stream's add_next: false, with nothing changed, when
  // it is not one or the stream wants the general checks, which add() then
  // makes.
  template <std::size_t IpAt>
  bool add_plain(const CapturedPacket& packet);
  void remember_plain(const StreamKey& key, RtpStream& stream);
  // The first packet of a new flow, read into `held`; false when it must
  // begin a stream at once.
  bool first_packet_of(const StreamKey& key, const RtpHeader& header, const UdpDatagram& datagram,
                       std::int64_t arrival_ns, std::uint64_t flow, FirstPacket& held);
  // A flow's first packet into the stream it began, as if added then.
  void replay(RtpStream& stream, const FirstPacket& first, std::uint32_t ssrc);
  // What the call's SDP says for a new stream, whose first packet is of
  // `payload_type`: the options given win.
  void take_call_settings(RtpStream& stream, std::uint8_t payload_type);
  // The clock of `clock_rate` at --frame-ms, or null where a frame is not
  // a whole number of its ticks.
  const StreamClock* clock_at(std::uint32_t clock_rate);
  void read_amr(RtpStream& stream, const RtpHeader& header, std::size_t length,
                PacketFrames& frames);

  // Where add_plain looks for the IPv4 stream of these addresses (as the
  // packet holds them), ports and SSRC.
  static std::size_t plain_slot(std::uint32_t source, std::uint32_t destination,
                                std::uint32_t ports, std::uint32_t ssrc) noexcept;

  void read_opus(const StreamKey& key, const RtpHeader& header, std::size_t length,
                 PacketFrames& frames);

  ReadSettings settings_;
  std::unordered_map<StreamKey, RtpStream, StreamKeyHash> streams_;
  std::unordered_map<StreamKey, OpusPacketTimes, StreamKeyHash> opus_times_;
  // Streams seen lately, by a hash of their SSRC and ports: consecutive
  // packets mostly share a stream, and interleaved streams mostly find
  // theirs here without the map's lookup.
  static constexpr std::size_t RECENT = 4096;
  std::vector<RtpStream*> recent_ = std::vector<RtpStream*>(RECENT, nullptr);
  // IPv4 streams seen lately, two a slot (the later first), for add_plain.
  static constexpr std::size_t PLAIN_SLOTS = 4096;
  std::vector<RtpStream*> plain_ = std::vector<RtpStream*>(2 * PLAIN_SLOTS, nullptr);
  // Where a plain IPv4 header starts in the link type's packets, or
  // NO_PLAIN_IPV4 where add_plain is not tried.
  std::size_t plain_at_ = NO_PLAIN_IPV4;
  int link_type_ = 0;  // the capture's
  AmrContents amr_;
  AmrContents other_;
  CaptureCounts counts_;
  CallSettings calls_;
  CandidateFlows candidates_;
  // The clocks the SDPs named, which their streams keep.
  static constexpr std::size_t MAX_CLOCKS = 16;
  static constexpr std::uint32_t AMR_CLOCK_RATE_HZ = 8000;
  std::deque<StreamClock> clocks_;
};

}  // namespace quarnel::rtp

// Packet captures for the tests, written by formats/capture_file.h, as
// quarnel-sample writes its call: RTP in UDP in IPv4 or IPv6, behind each
// link layer the rtp subcommand reads, with the oddities a real capture
// has (VLAN tags, IP options, extension headers, fragments, a snap length).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::test {

using Bytes = std::string;

// The link layers, as libpcap names their DLT_ values.
enum class Link { ethernet, ethernet_vlan, sll, sll2, raw, null_loopback, loop, ieee802_11 };

struct Flow {
  bool ipv6 = false;
  std::string source = "192.0.2.1";  // or an IPv6 address with ipv6
  std::string destination = "192.0.2.2";
  std::uint16_t source_port = 40000;
  std::uint16_t destination_port = 5004;
  bool ip_options = false;  // IPv4: a 4-byte option; IPv6: a hop-by-hop header
  bool fragment = false;    // the more-fragments flag (IPv4) or a fragment header (IPv6)
  // IPv6: a hop-by-hop header of this many bytes (a multiple of 8, at
  // least 8) in place of ip_options' 8, and an authentication header.
  std::size_t hop_by_hop_bytes = 0;
  bool authentication = false;
  // IPv6: this many destination-options headers of 8 bytes, then a
  // fragment header of a whole datagram (offset 0, no more fragments).
  unsigned destination_options = 0;
  bool atomic_fragment = false;
  // IPv6: a payload length this many bytes longer than the packet holds.
  std::uint16_t payload_length_excess = 0;
  // The link layer's type field, where it is not the IP version's.
  std::uint16_t ethertype = 0;
};

struct Rtp {
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0x1234ABCD;
  std::uint8_t payload_type = 97;
  bool marker = false;  // the first packet of a talk spurt
  Bytes payload = Bytes(20, '\x55');
  unsigned csrcs = 0;
  unsigned extension_words = 0;  // a header extension of this many words
  unsigned padding = 0;          // padding bytes, counted in the last
};

// The bytes of an RTP packet.
Bytes rtp_bytes(const Rtp& rtp);
// An RTCP receiver report (second byte 201) with `ssrc`.
Bytes rtcp_bytes(std::uint32_t ssrc);

class CaptureBuilder {
 public:
  explicit CaptureBuilder(Link link = Link::ethernet, std::uint32_t snap_length = 65535)
      : link_(link), snap_length_(snap_length) {}

  // A UDP datagram of `flow` holding `payload`, arriving at `arrival_ms`.
  void add(const Flow& flow, const Bytes& payload, double arrival_ms);
  // An RTP packet of `flow`, arriving at `arrival_ms`.
  void add_rtp(const Flow& flow, const Rtp& rtp, double arrival_ms) {
    add(flow, rtp_bytes(rtp), arrival_ms);
  }

  // Writes a pcap file; returns its bytes too.
  Bytes write(const std::string& path) const;

 private:
  struct Packet {
    Bytes frame;
    std::int64_t arrival_ns;
  };
  Link link_;
  std::uint32_t snap_length_;
  std::vector<Packet> packets_;
};

// A pcapng file (section header, interface description, enhanced packet
// blocks) of raw IPv4 packets.
// Timestamps in units of 10^-resolution seconds (if_tsresol), counted
// from `offset_s` seconds after the epoch (if_tsoffset, 0: none).
struct PcapngClock {
  std::uint8_t resolution = 9;
  std::int64_t offset_s = 0;
};
Bytes pcapng_of_raw_ipv4(const std::vector<Bytes>& ip_packets, std::int64_t first,
                         std::int64_t step, const PcapngClock& clock = {});
// The IPv4 datagram of `flow` holding `payload`.
Bytes ipv4_udp(const Flow& flow, const Bytes& payload);

}  // namespace quarnel::test

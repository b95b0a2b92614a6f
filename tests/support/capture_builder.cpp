#include "support/capture_builder.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "formats/capture_file.h"

namespace quarnel::test {

namespace {

void put16(Bytes& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<char>(value >> 8U));
  bytes.push_back(static_cast<char>(value & 0xFFU));
}

void put32(Bytes& bytes, std::uint32_t value) {
  put16(bytes, static_cast<std::uint16_t>(value >> 16U));
  put16(bytes, static_cast<std::uint16_t>(value & 0xFFFFU));
}

// Low byte first, so 28 becomes 1C 00 00 00.
void put32_le(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
  }
}

Bytes address_bytes(const std::string& text, bool ipv6) {
  unsigned char address[16] = {};
  // inet_pton returns 1 only for text of the requested family, so an IPv4 address in an IPv6 flow
  // throws here.
  if (inet_pton(ipv6 ? AF_INET6 : AF_INET, text.c_str(), address) != 1) {
    throw std::invalid_argument("not an address: " + text);
  }
  return Bytes(reinterpret_cast<const char*>(address), ipv6 ? 16 : 4);
}

Bytes udp_of(const Flow& flow, const Bytes& payload) {
  Bytes udp;
  put16(udp, flow.source_port);
  put16(udp, flow.destination_port);
  // The length covers the 8-byte UDP header as well as the payload.
  put16(udp, static_cast<std::uint16_t>(8 + payload.size()));
  put16(udp, 0);  // no checksum
  return udp + payload;
}

Bytes ipv6_udp(const Flow& flow, const Bytes& payload) {
  // Extension headers in order, each naming the next in its first byte.
  Bytes extension;
  std::uint8_t first_next = 17;
  std::size_t last = std::string::npos;  // where the last header starts
  const auto chain = [&](std::uint8_t type, const Bytes& header) {
    if (last == std::string::npos) {
      first_next = type;
    } else {
      extension[last] = static_cast<char>(type);
    }
    last = extension.size();
    extension += header;
  };
  if (flow.ip_options || flow.hop_by_hop_bytes > 0) {
    // Hop-by-hop options: PadN options filling the header.
    const std::size_t bytes = flow.hop_by_hop_bytes > 0 ? flow.hop_by_hop_bytes : 8;
    Bytes header(bytes, '\0');
    header[0] = 17;
    header[1] = static_cast<char>(bytes / 8 - 1);
    for (std::size_t at = 2; at < bytes;) {
      const std::size_t pad = std::min<std::size_t>(bytes - at - 2, 255);
      header[at] = 1;
      header[at + 1] = static_cast<char>(pad);
      at += 2 + pad;
    }
    chain(0, header);
  }
  if (flow.authentication) {  // 12 bytes of header and 12 of check value
    Bytes header("\x11\x04\x00\x00", 4);
    put32(header, 0x100);  // security parameters index
    put32(header, 1);      // sequence number
    chain(51, header + Bytes(12, '\x5A'));
  }
  for (unsigned i = 0; i < flow.destination_options; ++i) {  // a PadN option filling it
    chain(60, Bytes("\x11\x00\x01\x04\x00\x00\x00\x00", 8));
  }
  if (flow.atomic_fragment) {
    chain(44, Bytes("\x11\x00\x00\x00\x00\x00\x00\x09", 8));
  }
  if (flow.fragment) {  // a fragment header with the more-fragments flag
    chain(44, Bytes("\x11\x00\x00\x01\x00\x00\x00\x07", 8));
  }
  const Bytes udp = udp_of(flow, payload);
  Bytes ip;
  put32(ip, 0x60000000U);
  put16(ip, static_cast<std::uint16_t>(extension.size() + udp.size() + flow.payload_length_excess));
  ip.push_back(static_cast<char>(first_next));
  ip.push_back(64);
  ip += address_bytes(flow.source, true) + address_bytes(flow.destination, true);
  return ip + extension + udp;
}

Bytes link_header(Link link, bool ipv6, std::uint16_t ethertype) {
  // A non-zero ethertype overrides the type derived from the IP version. Link types without such a
  // field ignore it.
  const std::uint16_t type = ethertype != 0 ? ethertype : ipv6 ? 0x86DD : 0x0800;
  Bytes header;
  switch (link) {
    case Link::ethernet:
    case Link::ethernet_vlan:
      header = Bytes("\x02\x00\x00\x00\x00\x02\x02\x00\x00\x00\x00\x01", 12);
      if (link == Link::ethernet_vlan) {  // 802.1ad outside, 802.1Q inside
        put16(header, 0x88A8);
        put16(header, 100);
        put16(header, 0x8100);
        put16(header, 200);
      }
      put16(header, type);
      return header;
    case Link::sll:
      put16(header, 0);  // to us
      put16(header, 1);  // ARPHRD_ETHER
      put16(header, 6);
      header += Bytes("\x02\x00\x00\x00\x00\x01\x00\x00", 8);
      put16(header, type);
      return header;
    case Link::sll2:
      // Here the protocol type comes first, while in the older cooked header above it comes last.
      put16(header, type);
      put16(header, 0);
      put32(header, 2);  // interface index
      put16(header, 1);  // ARPHRD_ETHER
      header.push_back(0);
      header.push_back(6);
      header += Bytes("\x02\x00\x00\x00\x00\x01\x00\x00", 8);
      return header;
    case Link::raw:
      return header;
    case Link::null_loopback:  // the capturing host's order: little-endian here
      put32_le(header, ipv6 ? 30 : 2);
      return header;
    case Link::loop:
      put32(header, ipv6 ? 24 : 2);
      return header;
    case Link::ieee802_11:
      return Bytes(24, '\0');
  }
  return header;
}

// The LINKTYPE_ number a capture file carries for the link.
std::uint32_t linktype_of(Link link) {
  switch (link) {
    case Link::ethernet:
    case Link::ethernet_vlan:
      return capture_file::LINKTYPE_ETHERNET;
    case Link::sll:
      return 113;
    case Link::sll2:
      return 276;
    case Link::raw:
      return capture_file::LINKTYPE_RAW;
    case Link::null_loopback:
      return 0;
    case Link::loop:
      return 108;
    case Link::ieee802_11:
      return 105;
  }
  return capture_file::LINKTYPE_ETHERNET;
}

}  // namespace

Bytes rtp_bytes(const Rtp& rtp) {
  Bytes bytes;
  const unsigned first = 0x80U | (rtp.padding > 0 ? 0x20U : 0U) |
                         (rtp.extension_words > 0 ? 0x10U : 0U) | (rtp.csrcs & 0x0FU);
  bytes.push_back(static_cast<char>(first));
  bytes.push_back(static_cast<char>((rtp.marker ? 0x80U : 0U) | (rtp.payload_type & 0x7FU)));
  put16(bytes, rtp.sequence);
  put32(bytes, rtp.timestamp);
  put32(bytes, rtp.ssrc);
  for (unsigned i = 0; i < rtp.csrcs; ++i) {
    put32(bytes, 0x1000 + i);
  }
  if (rtp.extension_words > 0) {
    put16(bytes, 0xBEDE);
    put16(bytes, static_cast<std::uint16_t>(rtp.extension_words));
    bytes += Bytes(std::size_t{4} * rtp.extension_words, '\x01');
  }
  bytes += rtp.payload;
  if (rtp.padding > 0) {
    bytes += Bytes(rtp.padding - 1, '\0');
    bytes.push_back(static_cast<char>(rtp.padding));
  }
  return bytes;
}

Bytes rtcp_bytes(std::uint32_t ssrc) {
  Bytes bytes("\x80\xC9\x00\x01", 4);  // a receiver report without blocks
  put32(bytes, ssrc);
  return bytes;
}

Bytes ipv4_udp(const Flow& flow, const Bytes& payload) {
  const Bytes options = flow.ip_options ? Bytes("\x01\x01\x01\x00", 4) : Bytes();
  const Bytes udp = udp_of(flow, payload);
  Bytes ip;
  // Version 4 and the header length in 4-byte words: 0x45 without options, 0x46 with the 4 option
  // bytes.
  ip.push_back(static_cast<char>(0x40U | ((20 + options.size()) / 4)));
  ip.push_back(0);
  put16(ip, static_cast<std::uint16_t>(20 + options.size() + udp.size()));
  put16(ip, 1);
  put16(ip, flow.fragment ? 0x2000 : 0x4000);  // more fragments, or don't fragment
  ip.push_back(64);
  ip.push_back(17);
  put16(ip, 0);
  ip += address_bytes(flow.source, false) + address_bytes(flow.destination, false);
  return ip + options + udp;
}

void CaptureBuilder::add(const Flow& flow, const Bytes& payload, double arrival_ms) {
  const Bytes ip = flow.ipv6 ? ipv6_udp(flow, payload) : ipv4_udp(flow, payload);
  Bytes frame = link_header(link_, flow.ipv6, flow.ethertype) + ip;
  if (link_ == Link::ethernet || link_ == Link::ethernet_vlan) {
    // The IP length fields are left as they were, so a reader has to use them to tell the padding
    // from the payload. Longer frames are not cut.
    frame.resize(std::max<std::size_t>(frame.size(), 60), '\0');  // the minimum frame, padded
  }
  packets_.push_back({frame, std::llround(arrival_ms * 1e6)});
}

Bytes CaptureBuilder::write(const std::string& path) const {
  Bytes file;
  capture_file::append_pcap_header(file, linktype_of(link_), snap_length_);
  for (const Packet& packet : packets_) {
    capture_file::append_pcap_record(file, packet.arrival_ns, packet.frame.data(),
                                     std::min<std::size_t>(packet.frame.size(), snap_length_),
                                     packet.frame.size());
  }
  std::ofstream out(path, std::ios::binary);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + path);
  }
  return file;
}

Bytes pcapng_of_raw_ipv4(const std::vector<Bytes>& ip_packets, std::int64_t first,
                         std::int64_t step, const PcapngClock& clock) {
  Bytes file;
  capture_file::append_pcapng_header(file, capture_file::LINKTYPE_RAW, 65535, clock.resolution,
                                     clock.offset_s);
  std::int64_t time = first;
  for (const Bytes& packet : ip_packets) {
    capture_file::append_pcapng_packet(file, static_cast<std::uint64_t>(time), packet.data(),
                                       packet.size(), packet.size());
    time += step;
  }
  return file;
}

}  // namespace quarnel::test

#include "rtp/udp_datagram.h"

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>
#include <pcap/dlt.h>

namespace quarnel::rtp {

namespace {

constexpr std::uint16_t ETHERTYPE_IPV4 = 0x0800;
constexpr std::uint16_t ETHERTYPE_IPV6 = 0x86DD;
constexpr std::uint8_t PROTOCOL_UDP = 17;
constexpr std::size_t UDP_HEADER = 8;

// Where the IP datagram starts, as 4 or 6; 0 when it is not IP.
struct Network {
  int version = 0;
  std::size_t offset = 0;
};

Network ip_of_ethertype(std::uint16_t type, std::size_t offset) noexcept {
  if (type == ETHERTYPE_IPV4) {
    return {4, offset};
  }
  if (type == ETHERTYPE_IPV6) {
    return {6, offset};
  }
  return {};
}

// VLAN tags (802.1Q, 802.1ad, and the older 0x9100 for double tags) each
// put four bytes before the real type.
Network after_vlan_tags(PacketBytes bytes, std::size_t type_at) noexcept {
  for (int tags = 0; tags < 8; ++tags) {
    const std::uint16_t type = bytes.u16(type_at);
    if (bytes.overrun()) {
      return {};
    }
    if (type != 0x8100 && type != 0x88A8 && type != 0x9100) {
      return ip_of_ethertype(type, type_at + 2);
    }
    type_at += 4;
  }
  return {};
}

// BSD loopback: the address family in four bytes, in the byte order of the
// machine that captured (DLT_NULL) or in network order (DLT_LOOP). IPv6 has
// a different number on each BSD.
Network loopback(PacketBytes bytes, bool network_order) noexcept {
  const std::uint32_t big = bytes.u32(0);
  if (bytes.overrun()) {
    return {};
  }
  const std::uint32_t little = __builtin_bswap32(big);
  const auto family_of = [](std::uint32_t family) {
    if (family == 2) {
      return 4;
    }
    if (family == 10 || family == 24 || family == 28 || family == 30) {
      return 6;
    }
    return 0;
  };
  int version = family_of(big);
  if (!network_order && version == 0) {
    version = family_of(little);
  }
  return {version, 4};
}

Network network_of(int link_type, PacketBytes bytes) noexcept {
  switch (link_type) {
    case DLT_EN10MB:
      return after_vlan_tags(bytes, 12);
    case DLT_LINUX_SLL:
      return after_vlan_tags(bytes, 14);
    case DLT_LINUX_SLL2: {
      // The protocol type first, then 18 more bytes of header.
      const std::uint16_t type = bytes.u16(0);
      if (!bytes.kept(20)) {
        return {};
      }
      return ip_of_ethertype(type, 20);
    }
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6: {
      const unsigned version = bytes.u8(0) >> 4U;
      if (bytes.overrun()) {
        return {};
      }
      return {static_cast<int>(version), 0};
    }
    case DLT_NULL:
      return loopback(bytes, false);
    case DLT_LOOP:
      return loopback(bytes, true);
    default:
      return {};
  }
}

Datagram udp_of(PacketBytes bytes, UdpDatagram& datagram) noexcept {
  const std::uint16_t source = bytes.u16(0);
  const std::uint16_t destination = bytes.u16(2);
  const std::size_t udp_length = bytes.u16(4);
  // The header is whole: its checksum is not read.
  if (bytes.overrun() || !bytes.kept(UDP_HEADER)) {
    return bytes.length() >= UDP_HEADER ? Datagram::cut_short : Datagram::other;
  }
  datagram.source.port = source;
  datagram.destination.port = destination;
  if (udp_length < UDP_HEADER || udp_length > bytes.length()) {
    return Datagram::other;
  }
  const PacketBytes payload = bytes.first(udp_length).after(UDP_HEADER);
  datagram.payload = payload.at(0);
  datagram.captured = payload.captured();
  datagram.length = payload.length();
  return Datagram::udp;
}

Datagram ipv4(PacketBytes bytes, UdpDatagram& datagram) noexcept {
  const unsigned start = bytes.u8(0);
  const std::size_t total = bytes.u16(2);
  const std::uint16_t fragment = bytes.u16(6);
  const unsigned protocol = bytes.u8(9);
  std::array<unsigned char, 4> source{};
  std::array<unsigned char, 4> destination{};
  bytes.copy(12, 4, source.data());
  bytes.copy(16, 4, destination.data());
  if (bytes.overrun()) {
    return bytes.length() >= 20 ? Datagram::cut_short : Datagram::other;
  }
  const std::size_t header = std::size_t{start & 0x0FU} * 4;
  if ((start >> 4U) != 4 || header < 20 || total < header || total > bytes.length()) {
    return Datagram::other;
  }
  if (protocol != PROTOCOL_UDP) {
    return Datagram::other;
  }
  if ((fragment & 0x3FFFU) != 0) {  // more fragments, or an offset
    return Datagram::fragment;
  }
  // The options are not read, but the capture must have kept them.
  if (!bytes.kept(header)) {
    return Datagram::cut_short;
  }
  datagram.source.ipv6 = datagram.destination.ipv6 = false;
  datagram.source.address = {};
  datagram.destination.address = {};
  std::memcpy(datagram.source.address.data(), source.data(), 4);
  std::memcpy(datagram.destination.address.data(), destination.data(), 4);
  return udp_of(bytes.first(total).after(header), datagram);
}

Datagram ipv6(PacketBytes bytes, UdpDatagram& datagram) noexcept {
  constexpr std::size_t HEADER = 40;
  const unsigned version = bytes.u8(0) >> 4U;
  const std::size_t total = HEADER + bytes.u16(4);
  std::uint8_t next = bytes.u8(6);
  std::array<unsigned char, 16> source{};
  std::array<unsigned char, 16> destination{};
  bytes.copy(8, 16, source.data());
  bytes.copy(24, 16, destination.data());
  if (bytes.overrun()) {
    return bytes.length() >= HEADER ? Datagram::cut_short : Datagram::other;
  }
  if (version != 6) {
    return Datagram::other;
  }
  if (total > bytes.length()) {
    return Datagram::other;
  }
  datagram.source.ipv6 = datagram.destination.ipv6 = true;
  datagram.source.address = source;
  datagram.destination.address = destination;
  PacketBytes rest = bytes.first(total);
  std::size_t at = HEADER;
  for (int headers = 0; headers <= MAX_IPV6_HEADERS; ++headers) {
    switch (next) {
      case PROTOCOL_UDP:
        return udp_of(rest.after(at), datagram);
      case 0:     // hop-by-hop options
      case 43:    // routing
      case 60:    // destination options
      case 135:   // mobility
      case 139:   // host identity
      case 140:   // shim6
      case 51: {  // authentication header
        const std::uint8_t following = rest.u8(at);
        const std::size_t units = rest.u8(at + 1);
        if (rest.overrun()) {
          return Datagram::cut_short;
        }
        // Its length past the first 8 bytes, in 8-byte units; the
        // authentication header's in 4-byte units past the first 8.
        at += next == 51 ? (units + 2) * 4 : (units + 1) * 8;
        next = following;
        break;
      }
      case 44: {  // fragment: only an atomic one (offset 0, no more) is whole
        const std::uint8_t following = rest.u8(at);
        const unsigned offset = rest.u16(at + 2);
        // Eight bytes, the identification not read.
        if (rest.overrun() || !rest.kept(at + 8)) {
          return Datagram::cut_short;
        }
        if ((offset & 0xFFF9U) != 0) {
          return Datagram::fragment;
        }
        next = following;
        at += 8;
        break;
      }
      default:
        return Datagram::other;
    }
    // A header that runs past the datagram is not IPv6; one that runs
    // past what the capture kept is cut short.
    if (at > rest.length()) {
      return Datagram::other;
    }
    if (!rest.kept(at)) {
      return Datagram::cut_short;
    }
  }
  return Datagram::too_deep;
}

}  // namespace

std::string format_endpoint(const Endpoint& endpoint) {
  char text[INET6_ADDRSTRLEN] = "";
  inet_ntop(endpoint.ipv6 ? AF_INET6 : AF_INET, endpoint.address.data(), text, sizeof text);
  std::string result;
  if (endpoint.ipv6) {
    result.append("[").append(text).append("]");
  } else {
    result.append(text);
  }
  return result.append(":").append(std::to_string(endpoint.port));
}

bool is_supported_link_type(int link_type) noexcept {
  switch (link_type) {
    case DLT_EN10MB:
    case DLT_LINUX_SLL:
    case DLT_LINUX_SLL2:
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6:
    case DLT_NULL:
    case DLT_LOOP:
      return true;
    default:
      return false;
  }
}

std::size_t plain_ipv4_at(int link_type) noexcept {
  switch (link_type) {
    case DLT_EN10MB:
      return 14;
    case DLT_RAW:
    case DLT_IPV4:
      return 0;
    default:
      return NO_PLAIN_IPV4;
  }
}

Datagram decode_udp(int link_type, bool plain_first, const unsigned char* data,
                    std::size_t captured, std::size_t length, UdpDatagram& datagram) noexcept {
  const PacketBytes bytes{data, captured, length};
  if (const std::size_t ip_at = plain_first ? plain_ipv4_at(link_type) : NO_PLAIN_IPV4;
      ip_at != NO_PLAIN_IPV4) {
    PacketBytes plain = bytes;
    PlainUdp udp;
    if (read_plain_ipv4_udp(plain, ip_at, udp)) {
      datagram.source.ipv6 = datagram.destination.ipv6 = false;
      datagram.source.address = {};
      datagram.destination.address = {};
      std::memcpy(datagram.source.address.data(), &udp.source, 4);
      std::memcpy(datagram.destination.address.data(), &udp.destination, 4);
      datagram.source.port = static_cast<std::uint16_t>(udp.ports >> 16U);
      datagram.destination.port = static_cast<std::uint16_t>(udp.ports);
      datagram.payload = plain.at(udp.payload_at);
      datagram.captured = udp.captured;
      datagram.length = udp.length;
      return Datagram::udp;
    }
  }
  const Network network = network_of(link_type, bytes);
  if (network.version == 0 || network.offset > captured) {
    return network.version == 0 ? Datagram::other : Datagram::cut_short;
  }
  const PacketBytes ip = bytes.after(network.offset);
  if (network.version == 4) {
    return ipv4(ip, datagram);
  }
  if (network.version == 6) {
    return ipv6(ip, datagram);
  }
  return Datagram::other;
}

}  // namespace quarnel::rtp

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

// The bytes of one packet: what the capture kept, and how long the packet
// was on the wire, both from one offset on.
struct Bytes {
  const unsigned char* data;
  std::size_t captured;
  std::size_t length;

  [[nodiscard]] bool has(std::size_t count) const noexcept { return captured >= count; }
  [[nodiscard]] std::uint16_t u16(std::size_t at) const noexcept {
    return static_cast<std::uint16_t>((data[at] << 8U) | data[at + 1]);
  }
  [[nodiscard]] std::uint32_t u32(std::size_t at) const noexcept {
    return (std::uint32_t{u16(at)} << 16U) | u16(at + 2);
  }
  // What follows the first `count` bytes; nothing captured when the
  // capture ends before them.
  [[nodiscard]] Bytes after(std::size_t count) const noexcept {
    if (count > captured) {
      return {data + captured, 0, length > count ? length - count : 0};
    }
    return {data + count, captured - count, length > count ? length - count : 0};
  }
  // The first `count` bytes only: an IP datagram's own length, without the
  // link layer's padding after it.
  [[nodiscard]] Bytes first(std::size_t count) const noexcept {
    return {data, captured < count ? captured : count, length < count ? length : count};
  }
};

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
Network after_vlan_tags(const Bytes& bytes, std::size_t type_at) noexcept {
  for (int tags = 0; tags < 8; ++tags) {
    if (!bytes.has(type_at + 2)) {
      return {};
    }
    const std::uint16_t type = bytes.u16(type_at);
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
Network loopback(const Bytes& bytes, bool network_order) noexcept {
  if (!bytes.has(4)) {
    return {};
  }
  const std::uint32_t big = bytes.u32(0);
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

Network network_of(int link_type, const Bytes& bytes) noexcept {
  switch (link_type) {
    case DLT_EN10MB:
      return after_vlan_tags(bytes, 12);
    case DLT_LINUX_SLL:
      return after_vlan_tags(bytes, 14);
    case DLT_LINUX_SLL2:
      if (!bytes.has(20)) {
        return {};
      }
      return ip_of_ethertype(bytes.u16(0), 20);
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6:
      if (!bytes.has(1)) {
        return {};
      }
      return {bytes.data[0] >> 4U, 0};
    case DLT_NULL:
      return loopback(bytes, false);
    case DLT_LOOP:
      return loopback(bytes, true);
    default:
      return {};
  }
}

Datagram udp_of(const Bytes& bytes, UdpDatagram& datagram) noexcept {
  if (!bytes.has(UDP_HEADER)) {
    return bytes.length >= UDP_HEADER ? Datagram::cut_short : Datagram::other;
  }
  datagram.source.port = bytes.u16(0);
  datagram.destination.port = bytes.u16(2);
  const std::size_t udp_length = bytes.u16(4);
  if (udp_length < UDP_HEADER || udp_length > bytes.length) {
    return Datagram::other;
  }
  const Bytes payload = bytes.first(udp_length).after(UDP_HEADER);
  datagram.payload = payload.data;
  datagram.captured = payload.captured;
  datagram.length = payload.length;
  return Datagram::udp;
}

Datagram ipv4(const Bytes& bytes, UdpDatagram& datagram) noexcept {
  if (!bytes.has(20)) {
    return bytes.length >= 20 ? Datagram::cut_short : Datagram::other;
  }
  const std::size_t header = std::size_t{bytes.data[0] & 0x0FU} * 4;
  const std::size_t total = bytes.u16(2);
  if ((bytes.data[0] >> 4U) != 4 || header < 20 || total < header || total > bytes.length) {
    return Datagram::other;
  }
  if (bytes.data[9] != PROTOCOL_UDP) {
    return Datagram::other;
  }
  const std::uint16_t fragment = bytes.u16(6);
  if ((fragment & 0x3FFFU) != 0) {  // more fragments, or an offset
    return Datagram::fragment;
  }
  if (!bytes.has(header)) {
    return Datagram::cut_short;
  }
  datagram.source.ipv6 = datagram.destination.ipv6 = false;
  datagram.source.address = {};
  datagram.destination.address = {};
  std::memcpy(datagram.source.address.data(), bytes.data + 12, 4);
  std::memcpy(datagram.destination.address.data(), bytes.data + 16, 4);
  return udp_of(bytes.first(total).after(header), datagram);
}

Datagram ipv6(const Bytes& bytes, UdpDatagram& datagram) noexcept {
  constexpr std::size_t HEADER = 40;
  if (!bytes.has(HEADER)) {
    return bytes.length >= HEADER ? Datagram::cut_short : Datagram::other;
  }
  if ((bytes.data[0] >> 4U) != 6) {
    return Datagram::other;
  }
  const std::size_t total = HEADER + bytes.u16(4);
  if (total > bytes.length) {
    return Datagram::other;
  }
  datagram.source.ipv6 = datagram.destination.ipv6 = true;
  std::memcpy(datagram.source.address.data(), bytes.data + 8, 16);
  std::memcpy(datagram.destination.address.data(), bytes.data + 24, 16);
  const Bytes rest = bytes.first(total);
  std::uint8_t next = bytes.data[6];
  std::size_t at = HEADER;
  for (int headers = 0; headers < 16; ++headers) {
    switch (next) {
      case PROTOCOL_UDP:
        return udp_of(rest.after(at), datagram);
      case 0:    // hop-by-hop options
      case 43:   // routing
      case 60:   // destination options
      case 135:  // mobility
      case 139:  // host identity
      case 140:  // shim6
        if (!rest.has(at + 2)) {
          return Datagram::cut_short;
        }
        next = rest.data[at];
        at += (std::size_t{rest.data[at + 1]} + 1) * 8;
        break;
      case 51:  // authentication header
        if (!rest.has(at + 2)) {
          return Datagram::cut_short;
        }
        next = rest.data[at];
        at += (std::size_t{rest.data[at + 1]} + 2) * 4;
        break;
      case 44:  // fragment: only an atomic one (offset 0, no more) is whole
        if (!rest.has(at + 8)) {
          return Datagram::cut_short;
        }
        if ((rest.u16(at + 2) & 0xFFF9U) != 0) {
          return Datagram::fragment;
        }
        next = rest.data[at];
        at += 8;
        break;
      default:
        return Datagram::other;
    }
    // A header that runs past the datagram is not IPv6; one that runs
    // past what the capture kept is cut short.
    if (at > rest.length) {
      return Datagram::other;
    }
    if (at > rest.captured) {
      return Datagram::cut_short;
    }
  }
  return Datagram::other;
}

// The packet nearly every capture holds: IPv4 without options, whole,
// carrying UDP, at `ip_at` after the link layer; read at fixed offsets
// after one bounds check. Anything else, or lengths that do not add up,
// is left to the general path, which reads such a packet the same way.
bool plain_ipv4_udp(const unsigned char* data, std::size_t captured, std::size_t length,
                    std::size_t ip_at, UdpDatagram& datagram) noexcept {
  const std::size_t udp_at = ip_at + 20;
  const std::size_t payload_at = udp_at + UDP_HEADER;
  if (captured < payload_at) {
    return false;
  }
  const Bytes bytes{data, captured, length};
  if (data[ip_at] != 0x45 || data[ip_at + 9] != PROTOCOL_UDP ||
      (bytes.u16(ip_at + 6) & 0x3FFFU) != 0) {
    return false;
  }
  const std::size_t total = bytes.u16(ip_at + 2);
  const std::size_t udp_length = bytes.u16(udp_at + 4);
  if (total < 20 + UDP_HEADER || total > length - ip_at || udp_length < UDP_HEADER ||
      udp_length > total - 20) {
    return false;
  }
  datagram.source.ipv6 = datagram.destination.ipv6 = false;
  datagram.source.address = {};
  datagram.destination.address = {};
  std::memcpy(datagram.source.address.data(), data + ip_at + 12, 4);
  std::memcpy(datagram.destination.address.data(), data + ip_at + 16, 4);
  datagram.source.port = bytes.u16(udp_at);
  datagram.destination.port = bytes.u16(udp_at + 2);
  // What the capture kept of the UDP datagram, within its own length.
  const std::size_t kept = std::min(captured - udp_at, udp_length);
  datagram.payload = data + payload_at;
  datagram.captured = kept - UDP_HEADER;
  datagram.length = udp_length - UDP_HEADER;
  return true;
}

// Where a plain IPv4 packet would start for the link type; SIZE_MAX where
// only the general path can tell.
std::size_t plain_ipv4_at(int link_type, const unsigned char* data, std::size_t captured) noexcept {
  switch (link_type) {
    case DLT_EN10MB:
      return captured >= 14 && data[12] == 0x08 && data[13] == 0x00 ? 14 : SIZE_MAX;
    case DLT_RAW:
    case DLT_IPV4:
      return 0;
    default:
      return SIZE_MAX;
  }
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

Datagram decode_udp(int link_type, const unsigned char* data, std::size_t captured,
                    std::size_t length, UdpDatagram& datagram) noexcept {
  if (const std::size_t ip_at = plain_ipv4_at(link_type, data, captured);
      ip_at != SIZE_MAX &&
      plain_ipv4_udp(data, captured, length < captured ? captured : length, ip_at, datagram)) {
    return Datagram::udp;
  }
  const Bytes bytes{data, captured, length < captured ? captured : length};
  const Network network = network_of(link_type, bytes);
  if (network.version == 0 || network.offset > captured) {
    return network.version == 0 ? Datagram::other : Datagram::cut_short;
  }
  const Bytes ip = bytes.after(network.offset);
  if (network.version == 4) {
    return ipv4(ip, datagram);
  }
  if (network.version == 6) {
    return ipv6(ip, datagram);
  }
  return Datagram::other;
}

}  // namespace quarnel::rtp

// From the bytes of one captured packet to its UDP datagram: the link
// layer (Ethernet with 802.1Q and 802.1ad tags, Linux cooked captures SLL
// and SLL2, raw IP, BSD loopback), IPv4 with its options or IPv6 with its
// extension headers, and UDP. Fragments are not reassembled.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "rtp/packet_bytes.h"

namespace quarnel::rtp {

struct Endpoint {
  std::array<unsigned char, 16> address{};  // IPv4 in the first 4 bytes
  bool ipv6 = false;
  std::uint16_t port = 0;

  friend bool operator==(const Endpoint&, const Endpoint&) = default;
  friend auto operator<=>(const Endpoint&, const Endpoint&) = default;
};

// operator== in two 8-byte words for the address.
[[nodiscard]] inline bool same_endpoint(const Endpoint& a, const Endpoint& b) noexcept {
  std::uint64_t words_a[2];
  std::uint64_t words_b[2];
  std::memcpy(words_a, a.address.data(), sizeof words_a);
  std::memcpy(words_b, b.address.data(), sizeof words_b);
  return a.port == b.port && a.ipv6 == b.ipv6 && words_a[0] == words_b[0] &&
         words_a[1] == words_b[1];
}

// "192.0.2.1:5004", "[2001:db8::1]:5004".
[[nodiscard]] std::string format_endpoint(const Endpoint& endpoint);

struct UdpDatagram {
  Endpoint source;
  Endpoint destination;
  const unsigned char* payload = nullptr;
  std::size_t captured = 0;  // payload bytes the capture kept
  std::size_t length = 0;    // payload bytes the datagram holds
};

enum class Datagram {
  udp,        // `datagram` is filled in
  other,      // not UDP over IP, or not readable as such
  fragment,   // a fragment of a larger IP datagram
  cut_short,  // the capture kept too little to reach the UDP payload
  too_deep,   // IPv6 with more extension headers than MAX_IPV6_HEADERS
};

// The IPv6 extension headers read before the upper-layer header.
inline constexpr int MAX_IPV6_HEADERS = 16;

// The link types read; any other is refused before the first packet.
[[nodiscard]] bool is_supported_link_type(int link_type) noexcept;
inline constexpr const char* SUPPORTED_LINK_TYPES =
    "Ethernet, Linux cooked (SLL, SLL2), raw IP and BSD loopback";

// The packet nearly every capture holds: IPv4 without options, whole (not
// a fragment), carrying UDP whose lengths add up. Its fields are at fixed
// offsets, so it is read without the general path's steps, which read
// such a packet the same way.
struct PlainUdp {
  std::uint32_t source = 0;  // the addresses as the packet holds them
  std::uint32_t destination = 0;
  std::uint32_t ports = 0;     // the source port in the upper half
  std::size_t payload_at = 0;  // from the start of the packet
  std::size_t captured = 0;    // payload bytes the capture kept
  std::size_t length = 0;      // payload bytes the datagram holds
};

// Where a plain IPv4 header starts in the link type's packets (after an
// Ethernet header, or at once for raw IP), or NO_PLAIN_IPV4 where only the
// general path can tell.
inline constexpr std::size_t NO_PLAIN_IPV4 = SIZE_MAX;
[[nodiscard]] std::size_t plain_ipv4_at(int link_type) noexcept;

// Reads the packet at `ip_at` (from plain_ipv4_at) as plain IPv4 and UDP;
// false when it is not one. Always inlined: rtp's fast path reads every
// packet through it, at offsets the compiler knows, and then drops the
// bounds checks that an earlier read already made (94 instructions a
// packet out of line, against some 20).
[[nodiscard, gnu::always_inline]] inline bool read_plain_ipv4_udp(PacketBytes& bytes,
                                                                  std::size_t ip_at,
                                                                  PlainUdp& udp) noexcept {
  constexpr std::size_t IP_HEADER = 20;
  constexpr std::size_t UDP_HEADER = 8;
  // Only Ethernet puts a header before it, its type in the last two bytes.
  const bool ipv4_type = ip_at == 0 || bytes.u16(ip_at - 2) == 0x0800;
  // The IPv4 header in 32-bit words: version and header length, total
  // length; fragment flags and offset; protocol; the two addresses.
  const std::uint32_t first_word = bytes.u32(ip_at);
  const unsigned fragment = bytes.u32(ip_at + 4) & 0x3FFFU;
  const unsigned protocol = (bytes.u32(ip_at + 8) >> 16U) & 0xFFU;
  bytes.copy(ip_at + 12, 4, &udp.source);
  bytes.copy(ip_at + 16, 4, &udp.destination);
  const std::size_t udp_at = ip_at + IP_HEADER;
  udp.ports = bytes.u32(udp_at);
  const std::size_t udp_length = bytes.u32(udp_at + 4) >> 16U;  // then the checksum
  const std::size_t total = first_word & 0xFFFFU;
  if (bytes.overrun() || !ipv4_type || (first_word >> 24U) != 0x45 || protocol != 17 ||
      fragment != 0 || total < IP_HEADER + UDP_HEADER || total > bytes.length() - ip_at ||
      udp_length < UDP_HEADER || udp_length > total - IP_HEADER) {
    return false;
  }
  // What the capture kept of the UDP datagram, within its own length.
  const std::size_t kept = std::min(bytes.captured() - udp_at, udp_length);
  udp.payload_at = udp_at + UDP_HEADER;
  udp.captured = kept - UDP_HEADER;
  udp.length = udp_length - UDP_HEADER;
  return true;
}

// `captured` bytes at `data` of a packet of `length` bytes on the wire;
// with `plain_first`, read_plain_ipv4_udp is tried before the general path.
[[nodiscard]] Datagram decode_udp(int link_type, bool plain_first, const unsigned char* data,
                                  std::size_t captured, std::size_t length,
                                  UdpDatagram& datagram) noexcept;

}  // namespace quarnel::rtp

// From the bytes of one captured packet to its UDP datagram: the link
// layer (Ethernet with 802.1Q and 802.1ad tags, Linux cooked captures SLL
// and SLL2, raw IP, BSD loopback), IPv4 with its options or IPv6 with its
// extension headers, and UDP. Fragments are not reassembled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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
};

// The link types read; any other is refused before the first packet.
[[nodiscard]] bool is_supported_link_type(int link_type) noexcept;
inline constexpr const char* SUPPORTED_LINK_TYPES =
    "Ethernet, Linux cooked (SLL, SLL2), raw IP and BSD loopback";

// `captured` bytes at `data` of a packet of `length` bytes on the wire.
[[nodiscard]] Datagram decode_udp(int link_type, const unsigned char* data, std::size_t captured,
                                  std::size_t length, UdpDatagram& datagram) noexcept;

}  // namespace quarnel::rtp

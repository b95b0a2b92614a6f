#include "relay/socket_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>
#include <optional>

#include "cli/messages.h"
#include "cli/numbers.h"

namespace quarnel::relay {

namespace {

constexpr std::uint64_t MAX_PORT = 65535;

std::optional<std::uint16_t> read_port(std::string_view text) {
  const std::optional<std::uint64_t> port = parse_count(text);
  if (!port || *port == 0 || *port > MAX_PORT) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(*port);
}

}  // namespace

std::variant<SocketAddress, std::string> parse_socket_address(std::string_view text) {
  std::string host = "127.0.0.1";
  std::string_view port_text = text;
  if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    std::string_view host_text = text.substr(0, colon);
    port_text = text.substr(colon + 1);
    if (host_text.size() >= 2 && host_text.front() == '[' && host_text.back() == ']') {
      host_text = host_text.substr(1, host_text.size() - 2);
    } else if (host_text.find(':') != std::string_view::npos) {
      return std::string("an IPv6 address is written in brackets: [ADDRESS]:PORT");
    }
    if (host_text.empty()) {
      return std::string(
          "no address before ':' (give ADDRESS:PORT, or PORT alone for "
          "127.0.0.1)");
    }
    host = std::string(host_text);
  }
  const std::optional<std::uint16_t> port = read_port(port_text);
  if (!port) {
    std::string message = cli::quoted(port_text);
    message += " is not a port number from 1 to 65535";
    return message;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* found = nullptr;
  if (const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); error != 0) {
    return "cannot find the address of " + cli::quoted(host) + ": " + ::gai_strerror(error);
  }
  SocketAddress address;
  address.length = found->ai_addrlen;
  std::memcpy(&address.storage, found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  if (address.family() == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = htons(*port);
  } else if (address.family() == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = htons(*port);
  } else {
    return cli::quoted(host) + " is not an IPv4 or IPv6 address";
  }
  return address;
}

std::string format_socket_address(const SocketAddress& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.family() == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address.storage);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
  ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
  std::string written = "[";
  written += text;
  written += "]:";
  written += std::to_string(ntohs(in6->sin6_port));
  return written;
}

}  // namespace quarnel::relay

// The addresses a relay listens on and sends to, as a user writes them:
// PORT alone (the loopback address 127.0.0.1), HOST:PORT, or [IPV6]:PORT.
// A wildcard address (0.0.0.0, [::]) is taken only when written out: the
// relay never listens beyond the address it was given.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <sys/socket.h>

namespace quarnel::relay {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  [[nodiscard]] int family() const noexcept { return storage.ss_family; }
  [[nodiscard]] const sockaddr* get() const noexcept {
    return reinterpret_cast<const sockaddr*>(&storage);
  }
};

// The address `text` names (a host name is looked up, its first address
// taken), or the message that says why it names none.
std::variant<SocketAddress, std::string> parse_socket_address(std::string_view text);

// "127.0.0.1:5004", "[::1]:5004".
std::string format_socket_address(const SocketAddress& address);

}  // namespace quarnel::relay

#include "support/relay_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace quarnel::test {

namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

UdpPeer::UdpPeer() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  int size = 16 << 20;
  (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
  (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in address = loopback(0);
  (void)::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  (void)::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

UdpPeer::~UdpPeer() { ::close(fd_); }

void UdpPeer::send_to(std::uint16_t port, const std::string& bytes) const {
  const sockaddr_in address = loopback(port);
  (void)::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                 sizeof address);
}

void UdpPeer::flood(std::uint16_t port, const std::string& bytes, std::size_t count) const {
  constexpr std::size_t BATCH = 64;
  sockaddr_in address = loopback(port);
  iovec part{const_cast<char*>(bytes.data()), bytes.size()};
  mmsghdr messages[BATCH]{};
  for (mmsghdr& message : messages) {
    message.msg_hdr.msg_name = &address;
    message.msg_hdr.msg_namelen = sizeof address;
    message.msg_hdr.msg_iov = &part;
    message.msg_hdr.msg_iovlen = 1;
  }
  for (std::size_t sent = 0; sent < count;) {
    const int done =
        ::sendmmsg(fd_, messages, static_cast<unsigned>(std::min(BATCH, count - sent)), 0);
    if (done > 0) {
      sent += static_cast<std::size_t>(done);
    }
  }
}

std::vector<std::string> UdpPeer::receive_all(int quiet_ms) {
  std::vector<std::string> datagrams;
  std::string buffer(70000, '\0');
  pollfd event{fd_, POLLIN, 0};
  while (::poll(&event, 1, quiet_ms) > 0) {
    sockaddr_in source{};
    socklen_t length = sizeof source;
    const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&source), &length);
    if (got >= 0) {
      last_source_port_ = ntohs(source.sin_port);
      datagrams.emplace_back(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  return datagrams;
}

std::string UdpPeer::receive_one(int timeout_ms) {
  pollfd event{fd_, POLLIN, 0};
  if (::poll(&event, 1, timeout_ms) <= 0) {
    return "";
  }
  std::string buffer(70000, '\0');
  const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
  buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return buffer;
}

std::uint16_t free_port() {
  const UdpPeer probe;
  return probe.port();
}

RelayProcess::RelayProcess(const std::vector<std::string>& args, std::uint16_t listen_port)
    : BackgroundProcess(QUARNEL_PATTERN_BINARY, [&] {
        std::vector<std::string> all = {"quarnel-pattern", "relay"};
        all.insert(all.end(), args.begin(), args.end());
        return all;
      }()) {
  // It listens once the port is taken: a bind of our own then fails. A
  // port of 0 is not probed: the caller waits its own way.
  if (listen_port == 0) {
    listening_ = true;
    return;
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up && running()) {
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(listen_port);
    const bool taken =
        ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno == EADDRINUSE;
    ::close(probe);
    if (taken) {
      listening_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace quarnel::test

// The relay under test, running beside the test as it runs beside a real
// sender and endpoint, and the sockets on loopback that play those two.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/background_process.h"
#include "support/run_process.h"

namespace quarnel::test {

// A UDP socket bound to 127.0.0.1 on a port of the kernel's choosing.
class UdpPeer {
 public:
  UdpPeer();
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  [[nodiscard]] std::uint16_t port() const noexcept { return port_; }
  void send_to(std::uint16_t port, const std::string& bytes) const;
  // `count` copies of `bytes`, in batches of 64 (sendmmsg): as fast as one
  // sender can.
  void flood(std::uint16_t port, const std::string& bytes, std::size_t count) const;
  // Every datagram that comes until `quiet_ms` pass without one.
  [[nodiscard]] std::vector<std::string> receive_all(int quiet_ms = 300);
  // The next datagram, waiting at most `timeout_ms`; "" when none came.
  [[nodiscard]] std::string receive_one(int timeout_ms);
  // The port the last datagram came from.
  [[nodiscard]] std::uint16_t last_source_port() const noexcept { return last_source_port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::uint16_t last_source_port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on now.
std::uint16_t free_port();

// `quarnel-pattern relay ARGS...` in the background.
class RelayProcess : public BackgroundProcess {
 public:
  // Starts it and waits until it listens on 127.0.0.1:`listen_port` (0: a
  // moment, for an address the wait cannot probe).
  RelayProcess(const std::vector<std::string>& args, std::uint16_t listen_port);

  [[nodiscard]] bool listening() const noexcept { return listening_; }

 private:
  bool listening_ = false;
};

}  // namespace quarnel::test

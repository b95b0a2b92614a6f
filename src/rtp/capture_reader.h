// Reads a packet capture, pcap or pcapng, through libpcap: the records in
// order, each with its arrival time and the bytes the capture kept of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct pcap;

namespace quarnel::rtp {

struct CapturedPacket {
  // Nanoseconds since the epoch, within +-2^62 (years -144 to 2116):
  // differences of two never overflow.
  std::int64_t arrival_ns = 0;
  const unsigned char* data = nullptr;
  std::uint32_t captured = 0;  // bytes kept by the capture
  std::uint32_t length = 0;    // bytes on the wire
};

class CaptureReader {
 public:
  // `path` is a file, or "-" for standard input. On failure is_open() is
  // false and error() says why, naming the file.
  explicit CaptureReader(std::string_view path);
  ~CaptureReader();
  CaptureReader(const CaptureReader&) = delete;
  CaptureReader& operator=(const CaptureReader&) = delete;

  [[nodiscard]] bool is_open() const noexcept { return pcap_ != nullptr; }
  [[nodiscard]] int link_type() const noexcept;
  // The open file's descriptor, so an output naming it can be refused.
  [[nodiscard]] int fd() const noexcept;
  [[nodiscard]] const std::string& error() const noexcept { return error_; }
  // Where in the file reading has got to: after the file's header once
  // open, and during read_all, in `take`, the end of the record taken.
  [[nodiscard]] long position() const noexcept;
  // Whether the file's (or its current section's) byte order is not this
  // machine's.
  [[nodiscard]] bool swapped() const noexcept;

  // Every record in order, each handed to `take(context, packet)`, whose
  // bytes last until it returns: libpcap's own loop, which costs less a
  // record than asking for them one by one. False after a failure, and
  // error() names the file and the record. A last record that the file
  // cuts off (a capture still being written, or its writer killed) ends
  // the capture: true, and cut_short_record() is its number.
  using Take = void (*)(void* context, const CapturedPacket& packet);
  bool read_all(Take take, void* context);
  [[nodiscard]] std::uint64_t cut_short_record() const noexcept { return cut_short_record_; }

 private:
  pcap* pcap_ = nullptr;
  std::string name_;
  std::string error_;
  std::uint64_t records_ = 0;
  std::uint64_t cut_short_record_ = 0;
};

}  // namespace quarnel::rtp

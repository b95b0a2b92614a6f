#include "rtp/capture_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <pcap/pcap.h>

#include "cli/messages.h"

namespace quarnel::rtp {

CaptureReader::CaptureReader(std::string_view path) : name_(cli::input_name(path)) {
  // The file is opened here rather than by libpcap, so that a missing file
  // is told with the system's reason, as every subcommand tells it.
  std::FILE* file = path == "-" ? stdin : std::fopen(std::string(path).c_str(), "rb");
  if (file == nullptr) {
    error_ = name_ + ": " + std::strerror(errno);
    return;
  }
  char reason[PCAP_ERRBUF_SIZE] = "";
  pcap_ = pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_NANO, reason);
  if (pcap_ == nullptr) {
    if (file != stdin) {
      std::fclose(file);
    }
    error_ = name_ + ": not a pcap or pcapng capture (" + reason + ")";
  }
}

CaptureReader::~CaptureReader() {
  if (pcap_ != nullptr) {
    pcap_close(pcap_);  // closes the file too
  }
}

int CaptureReader::link_type() const noexcept { return pcap_datalink(pcap_); }

int CaptureReader::fd() const noexcept { return fileno(pcap_file(pcap_)); }

CaptureReader::Next CaptureReader::next(CapturedPacket& packet) {
  pcap_pkthdr* header = nullptr;
  const unsigned char* data = nullptr;
  const int result = pcap_next_ex(pcap_, &header, &data);
  if (result == PCAP_ERROR_BREAK) {
    return Next::end;
  }
  ++records_;
  if (result != 1) {
    error_ = name_ + ": record " + std::to_string(records_) + ": " + pcap_geterr(pcap_);
    return Next::failed;
  }
  packet.arrival_ns = static_cast<std::int64_t>(header->ts.tv_sec) * 1'000'000'000 +
                      static_cast<std::int64_t>(header->ts.tv_usec);  // nanoseconds: see open
  packet.data = data;
  packet.captured = header->caplen;
  packet.length = header->len;
  return Next::packet;
}

}  // namespace quarnel::rtp

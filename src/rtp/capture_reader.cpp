#include "rtp/capture_reader.h"

#include <algorithm>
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

long CaptureReader::position() const noexcept { return std::ftell(pcap_file(pcap_)); }

bool CaptureReader::swapped() const noexcept { return pcap_is_swapped(pcap_) == 1; }

namespace {

struct Loop {
  CaptureReader::Take take;
  void* context;
  std::uint64_t records;
};

// NOLINTNEXTLINE(readability-non-const-parameter): libpcap's pcap_handler.
void take_record(unsigned char* user, const pcap_pkthdr* header, const unsigned char* data) {
  Loop& loop = *reinterpret_cast<Loop*>(user);
  ++loop.records;
  // Nanoseconds (see open). A pcapng file's timestamps can say any time
  // at all: clamped, as no capture comes from so far away.
  constexpr std::int64_t LIMIT_S = (std::int64_t{1} << 62) / 1'000'000'000 - 1;
  const std::int64_t seconds = std::clamp<std::int64_t>(header->ts.tv_sec, -LIMIT_S, LIMIT_S);
  CapturedPacket packet;
  packet.arrival_ns = seconds * 1'000'000'000 + static_cast<std::int64_t>(header->ts.tv_usec);
  packet.data = data;
  packet.captured = header->caplen;
  packet.length = header->len;
  loop.take(loop.context, packet);
}

}  // namespace

bool CaptureReader::read_all(Take take, void* context) {
  Loop loop{take, context, 0};
  const int result = pcap_loop(pcap_, -1, take_record, reinterpret_cast<unsigned char*>(&loop));
  records_ += loop.records;
  if (result == 0) {
    return true;
  }
  // The record that could not be read.
  ++records_;
  // libpcap says "truncated" only when the file ended inside a record:
  // nothing follows it.
  if (std::strstr(pcap_geterr(pcap_), "truncated") != nullptr) {
    cut_short_record_ = records_;
    return true;
  }
  error_ = name_ + ": record " + std::to_string(records_) + ": " + pcap_geterr(pcap_);
  return false;
}

}  // namespace quarnel::rtp

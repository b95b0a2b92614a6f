#include "sample/sample_capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/capture_file.h"
#include "formats/word.h"
#include "io/transfer.h"

namespace quarnel {

namespace {

constexpr std::uint32_t SSRC = 0x5A3D1E00;
// 536 below the 16-bit wrap: the frame with index 536 gets sequence number 0.
constexpr std::uint16_t FIRST_SEQUENCE = 65000;
constexpr std::int64_t START_NS = 1'767'225'600LL * 1'000'000'000;  // 2026-01-01T00:00:00Z
constexpr std::int64_t FRAME_NS = 20'000'000;
// Speech bytes of AMR frame types 0 to 7 (4.75 to 12.2 kbit/s).
constexpr std::size_t SPEECH_BYTES[8] = {12, 13, 15, 17, 19, 20, 26, 31};
// 56 bytes, so a type 7 packet takes 56 + 31 = 87.
constexpr std::size_t HEADERS = 14 + 20 + 8 + 12 + 2;  // Ethernet, IPv4, UDP, RTP, CMR and TOC

unsigned char* put16(unsigned char* at, std::uint32_t value) {
  at[0] = static_cast<unsigned char>(value >> 8U);
  at[1] = static_cast<unsigned char>(value);
  return at + 2;
}

unsigned char* put32(unsigned char* at, std::uint32_t value) {
  return put16(put16(at, value >> 16U), value & 0xFFFFU);
}

}  // namespace

SampleCapture::SampleCapture(const char* path, int fd) : path_(path), fd_(fd) {
  used_ = static_cast<std::size_t>(
      capture_file::put_pcap_header(buffer_, capture_file::LINKTYPE_ETHERNET) - buffer_);
}

bool SampleCapture::add(std::uint64_t index, const BitstreamFrame& frame) {
  const unsigned type = load_word(frame.bytes) & 7U;
  const std::size_t speech = SPEECH_BYTES[type];
  const std::size_t size = HEADERS + speech;
  if (sizeof buffer_ - used_ < capture_file::PCAP_RECORD_HEADER_BYTES + size && !flush()) {
    return false;
  }
  const std::int64_t arrival = START_NS + static_cast<std::int64_t>(index) * FRAME_NS;
  unsigned char* at = buffer_ + used_;
  at = capture_file::put_pcap_record_header(at, arrival, size, size);
  // Ethernet
  std::memcpy(at, "\x02\x00\x00\x00\x00\x02\x02\x00\x00\x00\x00\x01\x08\x00", 14);
  at += 14;
  // IPv4: don't fragment, TTL 64, UDP, no checksum
  *at++ = 0x45;
  *at++ = 0;
  at = put16(at, static_cast<std::uint32_t>(size - 14));
  at = put16(at, static_cast<std::uint32_t>(index & 0xFFFFU));
  at = put16(at, 0x4000);
  *at++ = 64;
  *at++ = 17;
  at = put16(at, 0);
  std::memcpy(at, "\xC0\x00\x02\x01\xC0\x00\x02\x02", 8);
  at += 8;
  // UDP
  at = put16(at, 40000);
  at = put16(at, 5004);
  at = put16(at, static_cast<std::uint32_t>(size - 34));
  at = put16(at, 0);
  // RTP: version 2, payload type 97
  *at++ = 0x80;
  *at++ = 97;
  at = put16(at, static_cast<std::uint32_t>((FIRST_SEQUENCE + index) & 0xFFFFU));
  at = put32(at, static_cast<std::uint32_t>(index * 160));
  at = put32(at, SSRC);
  // AMR: no mode request, one entry (frame type, Q = 1), then the speech
  // bits, eight to a byte.
  *at++ = 0xF0;
  *at++ = static_cast<unsigned char>((type << 3U) | 0x04U);
  for (std::size_t byte = 0; byte < speech; ++byte) {
    unsigned bits = 0;
    for (std::size_t bit = 0; bit < 8; ++bit) {
      const std::size_t word = 1 + byte * 8 + bit;
      bits = (bits << 1U) |
             (word < FRAME_WORDS ? load_word(frame.bytes + word * WORD_BYTES) & 1U : 0U);
    }
    *at++ = static_cast<unsigned char>(bits);
  }
  used_ = static_cast<std::size_t>(at - buffer_);
  return true;
}

bool SampleCapture::flush() {
  // A failure is final: later calls return false without writing or reporting again.
  if (failed_) {
    return false;
  }
  if (const int error = io::write_all(fd_, buffer_, used_); error != 0) {
    errno = error;
    std::perror(path_.c_str());
    failed_ = true;
    return false;
  }
  used_ = 0;
  return true;
}

}  // namespace quarnel

// Writes packet captures: the pcap format (a 24-byte file header, then a
// 16-byte header before each record, little-endian, nanosecond timestamps,
// version 2.4) and the pcapng format (a section header block, one
// interface description block, and an enhanced packet block for each
// record). The one writer of quarnel-sample's call and of the captures the
// tests, fuzz targets and benchmark make; libpcap reads them all.
//
// Link types are the LINKTYPE_ numbers the files carry: 1 for Ethernet,
// 101 for raw IP, and so on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarnel::capture_file {

inline constexpr std::size_t PCAP_HEADER_BYTES = 24;
inline constexpr std::size_t PCAP_RECORD_HEADER_BYTES = 16;
inline constexpr std::uint32_t LINKTYPE_ETHERNET = 1;
inline constexpr std::uint32_t LINKTYPE_RAW = 101;

inline unsigned char* put32_le(unsigned char* at, std::uint32_t value) noexcept {
  for (unsigned shift = 0; shift < 32; shift += 8) {
    *at++ = static_cast<unsigned char>((value >> shift) & 0xFFU);
  }
  return at;
}

inline unsigned char* put_pcap_header(unsigned char* at, std::uint32_t link_type,
                                      std::uint32_t snap_length = 65535) noexcept {
  at = put32_le(at, 0xA1B23C4D);  // the magic of nanosecond timestamps
  at = put32_le(at, 0x00040002);  // version 2.4
  at = put32_le(at, 0);           // time zone and accuracy, unused
  at = put32_le(at, 0);
  at = put32_le(at, snap_length);
  return put32_le(at, link_type);
}

// The header of a record that keeps `captured` bytes of a packet of
// `length`, at `arrival_ns` after the epoch (0 to 2^32 seconds).
inline unsigned char* put_pcap_record_header(unsigned char* at, std::int64_t arrival_ns,
                                             std::size_t captured, std::size_t length) noexcept {
  at = put32_le(at, static_cast<std::uint32_t>(arrival_ns / 1'000'000'000));
  at = put32_le(at, static_cast<std::uint32_t>(arrival_ns % 1'000'000'000));
  at = put32_le(at, static_cast<std::uint32_t>(captured));
  return put32_le(at, static_cast<std::uint32_t>(length));
}

inline void append_pcap_header(std::string& file, std::uint32_t link_type,
                               std::uint32_t snap_length = 65535) {
  unsigned char header[PCAP_HEADER_BYTES];
  put_pcap_header(header, link_type, snap_length);
  file.append(reinterpret_cast<const char*>(header), sizeof header);
}

// A record of the first `captured` bytes at `data`, of a packet of `length`.
inline void append_pcap_record(std::string& file, std::int64_t arrival_ns, const void* data,
                               std::size_t captured, std::size_t length) {
  unsigned char header[PCAP_RECORD_HEADER_BYTES];
  put_pcap_record_header(header, arrival_ns, captured, length);
  file.append(reinterpret_cast<const char*>(header), sizeof header);
  file.append(static_cast<const char*>(data), captured);
}

inline void append32_le(std::string& file, std::uint32_t value) {
  unsigned char bytes[4];
  put32_le(bytes, value);
  file.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The section header block (byte-order magic, version 1.0, section length
// unknown) and the interface description block of `link_type`, with its
// timestamps in units of 10^-resolution seconds (if_tsresol), counted from
// `offset_s` seconds after the epoch (if_tsoffset; 0: none).
inline void append_pcapng_header(std::string& file, std::uint32_t link_type,
                                 std::uint32_t snap_length, std::uint8_t resolution,
                                 std::int64_t offset_s) {
  append32_le(file, 0x0A0D0D0A);
  append32_le(file, 28);
  append32_le(file, 0x1A2B3C4D);
  file.append("\x01\x00\x00\x00", 4);
  file.append(8, '\xFF');
  append32_le(file, 28);
  std::string options("\x09\x00\x01\x00", 4);
  options += static_cast<char>(resolution);
  options.append(3, '\0');
  if (offset_s != 0) {
    options.append("\x0e\x00\x08\x00", 4);
    const auto offset = static_cast<std::uint64_t>(offset_s);
    append32_le(options, static_cast<std::uint32_t>(offset & 0xFFFFFFFFU));
    append32_le(options, static_cast<std::uint32_t>(offset >> 32U));
  }
  options.append(4, '\0');  // opt_endofopt
  const auto length = static_cast<std::uint32_t>(20 + options.size());
  append32_le(file, 1);
  append32_le(file, length);
  append32_le(file, link_type);  // and 16 reserved bits
  append32_le(file, snap_length);
  file += options;
  append32_le(file, length);
}

// An enhanced packet block on the one interface, at `ticks` of the
// interface's resolution, padded to 32 bits.
inline void append_pcapng_packet(std::string& file, std::uint64_t ticks, const void* data,
                                 std::size_t captured, std::size_t length) {
  const std::size_t padded = (captured + 3) / 4 * 4;
  const auto block = static_cast<std::uint32_t>(32 + padded);
  append32_le(file, 6);
  append32_le(file, block);
  append32_le(file, 0);
  append32_le(file, static_cast<std::uint32_t>(ticks >> 32U));
  append32_le(file, static_cast<std::uint32_t>(ticks & 0xFFFFFFFFU));
  append32_le(file, static_cast<std::uint32_t>(captured));
  append32_le(file, static_cast<std::uint32_t>(length));
  file.append(static_cast<const char*>(data), captured);
  file.append(padded - captured, '\0');
  append32_le(file, block);
}

}  // namespace quarnel::capture_file

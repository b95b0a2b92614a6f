/* make-rtp-capture KIND PACKETS OUTPUT
 * Writes a pcap file (raw IPv4, nanosecond timestamps) of RTP packets 20 ms
 * apart, the captures bench/run-benchmarks reads with quarnel-pattern rtp:
 *
 *   loss       one stream, 3 % of the packets lost at random
 *   clean      the same stream with none lost
 *   streams    1,000 streams, their packets interleaved, 3 % lost
 *   steps      one stream whose sequence number steps 3,000 a packet
 *   damaged    one stream of octet-aligned AMR packets whose tables of
 *              contents hold 65,000 entries, every one marked damaged
 *   ssrcs      a new SSRC in every packet: as many streams as packets
 *   pairs      a new SSRC every second packet: streams of two packets
 *
 * Deterministic: the losses come from a fixed xorshift generator. The pcap
 * headers come from formats/capture_file.h, the writer of every capture
 * the project makes. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "formats/capture_file.h"

static uint64_t state = 0x9E3779B97F4A7C15ULL;

static uint64_t next_random(void) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

static void put16(unsigned char* at, unsigned value) {
  at[0] = (unsigned char)(value >> 8);
  at[1] = (unsigned char)value;
}

static void put32(unsigned char* at, uint32_t value) {
  put16(at, value >> 16);
  put16(at + 2, value & 0xFFFF);
}

static unsigned char packet[65535];

/* One record: IPv4, UDP, RTP, then `payload` bytes already in place. */
static void write_packet(FILE* out, uint64_t arrival_ns, uint32_t source, uint16_t sequence,
                         uint32_t timestamp, uint32_t ssrc, size_t payload) {
  const size_t length = 20 + 8 + 12 + payload;
  packet[0] = 0x45;
  packet[1] = 0;
  put16(packet + 2, (unsigned)length);
  put32(packet + 4, 0x00004000U); /* don't fragment */
  packet[8] = 64;
  packet[9] = 17;
  put16(packet + 10, 0);
  put32(packet + 12, source);
  put32(packet + 16, 0xC0000202U); /* 192.0.2.2 */
  put16(packet + 20, 40000);
  put16(packet + 22, 5004);
  put16(packet + 24, (unsigned)(length - 20));
  put16(packet + 26, 0);
  packet[28] = 0x80;
  packet[29] = 97;
  put16(packet + 30, sequence);
  put32(packet + 32, timestamp);
  put32(packet + 36, ssrc);
  unsigned char header[quarnel::capture_file::PCAP_RECORD_HEADER_BYTES];
  quarnel::capture_file::put_pcap_record_header(header, (int64_t)arrival_ns, length, length);
  fwrite(header, 1, sizeof header, out);
  fwrite(packet, 1, length, out);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fputs("Usage: make-rtp-capture loss|clean|streams|steps|damaged|ssrcs|pairs PACKETS OUTPUT\n",
          stderr);
    return 2;
  }
  const char* kind = argv[1];
  const uint64_t packets = strtoull(argv[2], NULL, 10);
  FILE* out = fopen(argv[3], "wb");
  if (out == NULL) {
    perror(argv[3]);
    return 1;
  }
  static char buffer[1 << 20];
  setvbuf(out, buffer, _IOFBF, sizeof buffer);
  unsigned char header[quarnel::capture_file::PCAP_HEADER_BYTES];
  quarnel::capture_file::put_pcap_header(header, quarnel::capture_file::LINKTYPE_RAW);
  fwrite(header, 1, sizeof header, out);

  const uint64_t start_ns = 1000000000ULL;
  const uint64_t step_ns = 20000000ULL;
  if (strcmp(kind, "loss") == 0 || strcmp(kind, "clean") == 0 || strcmp(kind, "streams") == 0) {
    const uint32_t streams = strcmp(kind, "streams") == 0 ? 1000 : 1;
    const int lossy = strcmp(kind, "clean") != 0;
    memset(packet + 40, 0x55, 1);
    for (uint64_t i = 0; i < packets; ++i) {
      const uint32_t stream = (uint32_t)(i % streams);
      const uint64_t n = i / streams;
      if (next_random() % 100 < 3 && lossy) {
        continue;
      }
      write_packet(out, start_ns + n * step_ns + stream * 1000, 0xC0000001U + stream, (uint16_t)n,
                   (uint32_t)(n * 160), 0x10000000U + stream, 1);
    }
  } else if (strcmp(kind, "steps") == 0) {
    memset(packet + 40, 0x55, 1);
    for (uint64_t i = 0; i < packets; ++i) {
      write_packet(out, start_ns + i * step_ns, 0xC0000001U, (uint16_t)(i * 3000),
                   (uint32_t)(i * 160), 0x1234ABCDU, 1);
    }
  } else if (strcmp(kind, "damaged") == 0) {
    const size_t entries = 65000;
    for (uint64_t i = 0; i < packets; ++i) {
      unsigned char* payload = packet + 40;
      payload[0] = 0xF0; /* no mode request */
      for (size_t e = 0; e < entries; ++e) {
        payload[1 + e] = (unsigned char)((e + 1 < entries ? 0x80 : 0) | (15 << 3)); /* Q = 0 */
      }
      write_packet(out, start_ns + i * step_ns, 0xC0000001U, (uint16_t)i,
                   (uint32_t)(i * 160 * entries), 0x1234ABCDU, 1 + entries);
    }
  } else if (strcmp(kind, "ssrcs") == 0 || strcmp(kind, "pairs") == 0) {
    const unsigned shift = strcmp(kind, "pairs") == 0 ? 1 : 0;
    memset(packet + 40, 0x55, 1);
    for (uint64_t i = 0; i < packets; ++i) {
      write_packet(out, start_ns + i * step_ns, 0xC0000001U, (uint16_t)i, (uint32_t)(i * 160),
                   (uint32_t)(i >> shift), 1);
    }
  } else {
    fprintf(stderr, "make-rtp-capture: unknown kind %s\n", kind);
    return 2;
  }
  if (fclose(out) != 0) {
    perror(argv[3]);
    return 1;
  }
  return 0;
}

/* relay-timing CAPTURE IN_PORT OUT_PORT DELAYS
 * Reads a loopback capture (nanosecond timestamps) of datagrams going to
 * IN_PORT (into the relay) and to OUT_PORT (out of it), each starting with
 * its number (32 bits), and DELAYS, the relay's delays in nanoseconds, one
 * a line, which the k-th datagram in takes (wrapping). Prints
 * "MATCHED WITHIN_SHARE P50_US P99_US": the datagrams seen both ways, the
 * share that left within 0.2 ms of its due time (in + delay), and the
 * median and 99th percentile of |out - due| in microseconds. */
#include <pcap/pcap.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  char error[PCAP_ERRBUF_SIZE];
  struct pcap_pkthdr* header;
  const u_char* data;
  if (argc != 5) {
    fputs("Usage: relay-timing CAPTURE IN_PORT OUT_PORT DELAYS\n", stderr);
    return 2;
  }
  unsigned in_port = (unsigned)atoi(argv[2]), out_port = (unsigned)atoi(argv[3]);
  FILE* delay_file = fopen(argv[4], "r");
  size_t delay_count = 0, delay_room = 1024;
  long long* delays = malloc(delay_room * sizeof *delays);
  long long value;
  while (delay_file != NULL && fscanf(delay_file, "%lld", &value) == 1) {
    if (delay_count == delay_room) {
      delays = realloc(delays, (delay_room *= 2) * sizeof *delays);
    }
    delays[delay_count++] = value;
  }
  if (delay_count == 0) {
    fputs("relay-timing: no delays\n", stderr);
    return 1;
  }
  pcap_t* capture =
      pcap_open_offline_with_tstamp_precision(argv[1], PCAP_TSTAMP_PRECISION_NANO, error);
  if (capture == NULL) {
    fprintf(stderr, "%s\n", error);
    return 1;
  }
  int link = pcap_datalink(capture);
  size_t ip_at = link == DLT_EN10MB ? 14 : link == DLT_LINUX_SLL ? 16 : 0;
  size_t room = 1 << 20;
  long long* due = calloc(room, sizeof *due);
  long long* left = calloc(room, sizeof *left);
  size_t arrivals = 0;
  while (pcap_next_ex(capture, &header, &data) == 1) {
    if (header->caplen < ip_at + 28 + 4 || (data[ip_at] >> 4) != 4) {
      continue;
    }
    size_t udp = ip_at + (size_t)(data[ip_at] & 15) * 4;
    unsigned port = (unsigned)(data[udp + 2] << 8 | data[udp + 3]);
    unsigned number;
    memcpy(&number, data + udp + 8, sizeof number);
    if (number >= room) {
      continue;
    }
    long long t = (long long)header->ts.tv_sec * 1000000000LL + header->ts.tv_usec;
    if (port == in_port && due[number] == 0) {
      due[number] = t + delays[arrivals++ % delay_count];
    } else if (port == out_port && left[number] == 0) {
      left[number] = t;
    }
  }
  pcap_close(capture);
  double* errors = malloc(room * sizeof *errors);
  size_t matched = 0, within = 0;
  for (size_t i = 0; i < room; ++i) {
    if (due[i] != 0 && left[i] != 0) {
      double e = (double)llabs(left[i] - due[i]) / 1000.0;
      errors[matched++] = e;
      within += e <= 200.0;
    }
  }
  if (matched == 0) {
    fputs("relay-timing: no datagram seen both ways\n", stderr);
    return 1;
  }
  qsort(errors, matched, sizeof *errors, compare);
  printf("%zu %.4f %.1f %.1f\n", matched, (double)within / (double)matched, errors[matched / 2],
         errors[(size_t)((double)matched * 0.99)]);
  return 0;
}

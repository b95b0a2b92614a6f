/* pcap-read-loop CAPTURE
 * Reads every record of a capture with a plain pcap_next_ex loop and
 * prints how many there were and their bytes: what libpcap alone costs,
 * the yardstick of quarnel-pattern rtp. */
#include <pcap/pcap.h>
#include <stdio.h>

int main(int argc, char** argv) {
  char error[PCAP_ERRBUF_SIZE];
  pcap_t* capture;
  struct pcap_pkthdr* header;
  const u_char* data;
  unsigned long long records = 0, bytes = 0;
  int result;

  if (argc != 2) {
    fputs("Usage: pcap-read-loop CAPTURE\n", stderr);
    return 2;
  }
  capture = pcap_open_offline_with_tstamp_precision(argv[1], PCAP_TSTAMP_PRECISION_NANO, error);
  if (capture == NULL) {
    fprintf(stderr, "%s\n", error);
    return 1;
  }
  while ((result = pcap_next_ex(capture, &header, &data)) == 1) {
    ++records;
    bytes += header->caplen + data[0];
  }
  pcap_close(capture);
  printf("%llu records, %llu bytes\n", records, bytes);
  return result == PCAP_ERROR_BREAK ? 0 : 1;
}

/* udp-load blast PORT COUNT SIZE
 *   sends COUNT datagrams of SIZE bytes to 127.0.0.1:PORT as fast as it
 *   can, in batches (sendmmsg); each starts with its number (32 bits).
 * udp-load pace PORT COUNT RATE
 *   sends COUNT datagrams of 172 bytes at RATE a second, each on its
 *   absolute deadline (clock_nanosleep, TIMER_ABSTIME).
 * udp-load sink PORT QUIET_MS
 *   receives on 127.0.0.1:PORT until QUIET_MS pass without a datagram,
 *   then prints "COUNT SECONDS": the datagrams and the time from the first
 *   to the last. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define BATCH 64

static double now_seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static struct sockaddr_in loopback(int port) {
  struct sockaddr_in address = {0};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons((unsigned short)port);
  return address;
}

static int blast(int fd, unsigned long count, size_t size) {
  static char payload[BATCH][65536];
  struct mmsghdr messages[BATCH];
  struct iovec parts[BATCH];
  unsigned long sent = 0;
  while (sent < count) {
    unsigned n = count - sent < BATCH ? (unsigned)(count - sent) : BATCH;
    for (unsigned i = 0; i < n; ++i) {
      unsigned number = (unsigned)(sent + i);
      memcpy(payload[i], &number, sizeof number);
      parts[i].iov_base = payload[i];
      parts[i].iov_len = size;
      memset(&messages[i], 0, sizeof messages[i]);
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    int done = sendmmsg(fd, messages, n, 0);
    if (done > 0) {
      sent += (unsigned long)done;
    }
  }
  return 0;
}

static int pace(int fd, unsigned long count, double rate) {
  char payload[172] = {0};
  struct timespec due;
  clock_gettime(CLOCK_MONOTONIC, &due);
  long step = (long)(1e9 / rate);
  for (unsigned long i = 0; i < count; ++i) {
    unsigned number = (unsigned)i;
    memcpy(payload, &number, sizeof number);
    (void)send(fd, payload, sizeof payload, 0);
    due.tv_nsec += step;
    while (due.tv_nsec >= 1000000000L) {
      due.tv_nsec -= 1000000000L;
      ++due.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL);
  }
  return 0;
}

static int sink(int fd, int quiet_ms) {
  static char buffer[BATCH][65536];
  struct mmsghdr messages[BATCH];
  struct iovec parts[BATCH];
  struct pollfd event = {fd, POLLIN, 0};
  unsigned long count = 0;
  double first = 0, last = 0;
  int size = 64 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
  while (poll(&event, 1, count == 0 ? 30000 : quiet_ms) > 0) {
    for (unsigned i = 0; i < BATCH; ++i) {
      parts[i].iov_base = buffer[i];
      parts[i].iov_len = sizeof buffer[i];
      memset(&messages[i], 0, sizeof messages[i]);
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    int got = recvmmsg(fd, messages, BATCH, MSG_DONTWAIT, NULL);
    if (got > 0) {
      last = now_seconds();
      if (count == 0) {
        first = last;
      }
      count += (unsigned long)got;
    }
  }
  printf("%lu %.6f\n", count, last - first);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 4 && !(argc == 4 && strcmp(argv[1], "sink") == 0)) {
    fputs("Usage: udp-load blast PORT COUNT SIZE | pace PORT COUNT RATE | sink PORT QUIET_MS\n",
          stderr);
    return 2;
  }
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in address = loopback(atoi(argv[2]));
  if (strcmp(argv[1], "sink") == 0) {
    if (bind(fd, (struct sockaddr*)&address, sizeof address) != 0) {
      perror("udp-load sink");
      return 1;
    }
    return sink(fd, atoi(argv[3]));
  }
  if (argc != 5 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
    fputs("udp-load: bad arguments\n", stderr);
    return 2;
  }
  if (strcmp(argv[1], "blast") == 0) {
    return blast(fd, strtoul(argv[3], NULL, 10), (size_t)atoi(argv[4]));
  }
  return pace(fd, strtoul(argv[3], NULL, 10), atof(argv[4]));
}

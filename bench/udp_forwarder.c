/* udp-forwarder LISTEN_PORT TO_PORT
 * The plain UDP forwarder a relay is measured against: one datagram at a
 * time, recv on 127.0.0.1:LISTEN_PORT and send to 127.0.0.1:TO_PORT,
 * until SIGTERM or SIGINT. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

static volatile sig_atomic_t stopping = 0;

static void stop(int signal_number) {
  (void)signal_number;
  stopping = 1;
}

int main(int argc, char** argv) {
  static char buffer[65536];
  struct sockaddr_in listen_at = {0}, to = {0};
  struct sigaction action = {0};
  int in, out;

  if (argc != 3) {
    fputs("Usage: udp-forwarder LISTEN_PORT TO_PORT\n", stderr);
    return 2;
  }
  listen_at.sin_family = to.sin_family = AF_INET;
  listen_at.sin_addr.s_addr = to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  listen_at.sin_port = htons((unsigned short)atoi(argv[1]));
  to.sin_port = htons((unsigned short)atoi(argv[2]));
  in = socket(AF_INET, SOCK_DGRAM, 0);
  out = socket(AF_INET, SOCK_DGRAM, 0);
  if (bind(in, (struct sockaddr*)&listen_at, sizeof listen_at) != 0 ||
      connect(out, (struct sockaddr*)&to, sizeof to) != 0) {
    perror("udp-forwarder");
    return 1;
  }
  action.sa_handler = stop;
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);
  while (!stopping) {
    ssize_t got = recv(in, buffer, sizeof buffer, 0);
    if (got >= 0) {
      (void)send(out, buffer, (size_t)got, 0);
    }
  }
  return 0;
}

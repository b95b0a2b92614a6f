/* measure-run COMMAND [ARG...]
 * Runs the command with its standard output and error sent to /dev/null
 * (what it prints is not what is measured) and prints
 * "WALL_SECONDS PEAK_RSS_KIB" for it: wall time from clock_gettime, peak
 * resident memory from the child's rusage. Exits with the command's status. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  struct timespec start, end;
  struct rusage usage;
  int status = 0;
  pid_t pid;

  if (argc < 2) {
    fputs("Usage: measure-run COMMAND [ARG...]\n", stderr);
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) {
    perror("measure-run");
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  printf("%.6f %ld\n",
         (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9,
         usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

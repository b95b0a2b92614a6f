/* The straightforward way to do quarnel's run, kept as the yardstick for
 * its speed: default stdio buffers, one fread of 250 words per frame, one
 * fread of one word per pattern word, one fwrite per frame. Its output bytes
 * and summary are quarnel's for every input the benchmark feeds it. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  short frame[250];
  short word;
  long wraps = 0;
  int processed = 0;
  int distorted = 0;
  FILE *in, *pattern, *out;
  int i;

  if (argc != 4) {
    fputs("Usage: baseline IN PATTERN OUT\n", stderr);
    return 1;
  }
  if ((in = fopen(argv[1], "rb")) == NULL || (pattern = fopen(argv[2], "rb")) == NULL ||
      (out = fopen(argv[3], "wb")) == NULL) {
    perror("baseline");
    return 1;
  }
  while (fread(frame, sizeof(short), 250, in) == 250) {
    if (fread(&word, sizeof(short), 1, pattern) != 1) {
      fseek(pattern, 0L, SEEK_SET);
      fputs("Warning: Error pattern file shorter than speech file \n--> wrap error pattern file\n",
            stderr);
      wraps++;
      if (fread(&word, sizeof(short), 1, pattern) != 1) {
        fputs("Error: Error pattern file read failure\n", stderr);
        exit(1);
      }
    }
    if (word == 0x6B20) {
      frame[0] = 3;
      for (i = 1; i <= 244; i++) frame[i] = 0;
      distorted++;
    } else if (word != 0x6B21) {
      perror("invalid pattern file");
      exit(1);
    }
    fwrite(frame, sizeof(short), 250, out);
    processed++;
  }
  fclose(in);
  fclose(pattern);
  fclose(out);
  fprintf(stderr, "_Input bit stream file ..................: %s\n", argv[1]);
  fprintf(stderr, "_Error pattern file .....................: %s\n", argv[2]);
  fprintf(stderr, "_Output bit stream file .................: %s\n", argv[3]);
  fprintf(stderr, "# Error pattern files wrapped ...........: %ld times\n", wraps);
  fprintf(stderr, "# Processed frames ..................... : %d \n", processed);
  fprintf(stderr, "# Distorted frames ..................... : %d \n", distorted);
  fprintf(stderr, "# Frame erasure rate ....................: %f %%\n",
          (double)distorted * 100.0 / (double)processed);
  return 0;
}

// The three paths of a run, exactly as given on the command line. Every
// message quotes them as given.
#pragma once

namespace quarnel {

struct RunPaths {
  const char* input;    // AMR bitstream to read
  const char* pattern;  // G.192 frame-erasure pattern to read
  const char* output;   // bitstream to write
};

}  // namespace quarnel

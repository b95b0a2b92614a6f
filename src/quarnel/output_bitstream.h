// The output bitstream of a run, created only once the run has a first frame
// to write, so that a run that fails before (an invalid first pattern word,
// an empty pattern, the operands given in the wrong order) leaves a file of
// that name as it was.
//
// A regular file is written beside itself and moved into place when the run
// ends (io/replacement_file.h), so that a run killed halfway, or one whose
// writes fail (a full disk, a file-size limit), leaves the old file whole
// and nothing else. A run stopped later by its inputs (an invalid word, a
// pattern that runs dry) still puts the frames written before in place.
// Devices and pipes (/dev/stdout, /dev/null) are written as streams.
#pragma once

#include <span>

#include "io/replacement_file.h"
#include "quarnel/run_summary.h"

namespace quarnel {

// Whether the output names the same regular file as one of `input_fds`
// (the input, then the pattern), said as quarnel says it. True after the
// message; nothing is created.
bool output_is_an_input(const RunPaths& paths, std::span<const int> input_fds);

class OutputBitstream {
 public:
  // Opens the output of `paths`, refused when it names one of the inputs.
  // Every failure, and each warning about what a replacement cannot carry
  // over, goes to standard error; is_open() tells whether the run can go on.
  static OutputBitstream open(const RunPaths& paths, std::span<const int> input_fds);

  [[nodiscard]] bool is_open() const noexcept { return file_.is_open(); }
  [[nodiscard]] int fd() const noexcept { return file_.fd(); }

  // Puts what was written in place. True, or false after the message.
  bool commit(const char* path) noexcept;

  // Drops what was written: the old file stays as it was.
  void discard() noexcept { file_.discard(); }

 private:
  io::ReplacementFile file_;
};

}  // namespace quarnel

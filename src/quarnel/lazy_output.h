// The output of a loop that creates it only when it has something to
// write: the Ogg Opus loop's, once its first audio packet has its word.
#pragma once

namespace quarnel {

// Creates the output when the loop has its first audio packet's word, or
// at the end of a file without one, so that nothing is created for a file
// refused or a pattern that gives no word.
class LazyOutput {
 public:
  // The output's descriptor, or -1 once its failure has been reported.
  virtual int create() noexcept = 0;

 protected:
  LazyOutput() = default;
  LazyOutput(const LazyOutput&) = default;
  LazyOutput& operator=(const LazyOutput&) = default;
  ~LazyOutput() = default;
};

}  // namespace quarnel

// The fixture of quarnel's process tests: a scratch folder, and a run of
// quarnel on an input, a pattern and an output there (in.EXT, pat.192,
// out.EXT), their paths kept for the messages that name them. The test
// target defines QUARNEL_BINARY.
#pragma once

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {

class QuarnelRun : public ::testing::Test {
 protected:
  // `extension` names the input and the output: ".bit", ".amr".
  explicit QuarnelRun(std::string extension = ".bit") : extension_(std::move(extension)) {}

  ProcessResult run(const Bytes& input, const Bytes& pattern) {
    in = dir.write("in" + extension_, input);
    pat = dir.write("pat.192", pattern);
    out = dir.path("out" + extension_);
    return run_process(QUARNEL_BINARY, {in, pat, out});
  }

  TempDir dir;
  std::string in, pat, out;

 private:
  std::string extension_;
};

}  // namespace quarnel::test

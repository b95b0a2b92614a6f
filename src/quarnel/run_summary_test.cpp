/*
 * Captures what print_run_summary() writes and compares the whole text. One test spells the report
 * out, which pins its wording and spacing; the other builds it with test::summary_text() and
 * varies the counts.
 */
#include "quarnel/run_summary.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/test_files.h"
#include "support/text_capture.h"

namespace quarnel {
namespace {

std::string summary_of(const RunCounters& counters) {
  test::TextCapture capture;
  print_run_summary(capture.stream(), {"a.bit", "p.192", "o.bit"}, counters);
  return capture.text();
}

TEST(RunSummary, PrintsTheSevenLinesExactly) {
  // The counts are in field order: processed, distorted, wraps. The space before some line ends is
  // part of the text.
  EXPECT_EQ(summary_of({1000, 50, 2}),
            "_Input bit stream file ..................: a.bit\n"
            "_Error pattern file .....................: p.192\n"
            "_Output bit stream file .................: o.bit\n"
            "# Error pattern files wrapped ...........: 2 times\n"
            "# Processed frames ..................... : 1000 \n"
            "# Distorted frames ..................... : 50 \n"
            "# Frame erasure rate ....................: 5.000000 %\n");
}

TEST(RunSummary, FiguresAreRightAtTheEdges) {
  struct Case {
    RunCounters counters;
    std::string rate;
  };
  // Above 2,147,483,647, so a count cut to a signed 32-bit integer would print wrong.
  const long long beyond_32_bits = 3'000'000'000LL;
  // No frames at all must give 0.000000, not the NaN of 0/0.
  for (const Case& c :
       {Case{{3, 1, 0}, "33.333333"}, Case{{0, 0, 0}, "0.000000"}, Case{{7, 0, 0}, "0.000000"},
        Case{{beyond_32_bits, beyond_32_bits / 4, beyond_32_bits}, "25.000000"}}) {
    EXPECT_EQ(summary_of(c.counters),
              test::summary_text("a.bit", "p.192", "o.bit", c.counters.pattern_wraps,
                                 c.counters.processed_frames, c.counters.distorted_frames, c.rate));
  }
}

}  // namespace
}  // namespace quarnel

// quarnel-pattern stats: the table it prints.

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

// Runs the stats subcommand on tiny hand-made loss patterns and compares what it prints, as a
// table or as JSON, with figures that can be worked out on paper. Each test writes its patterns
// into its own TempDir, hands a path to pattern_tool() and inspects the captured output. In the
// text form a dot is a received frame and an X an erased one. The first two tests cover the plain
// figures and the options that shape them, the last one --fit, including patterns that leave some
// models without a fit.
TEST(QuarnelPatternStats, PrintsTheTable) {
  TempDir dir;
  // The received runs are 2, 3, 1 and 2 frames long, so the mean gap is 8 / 4 = 2: the runs at
  // both ends count. The final newline is not a frame.
  const std::string p = dir.write("p.txt", "..XX...X.XXX..\n");
  const ProcessResult r = pattern_tool({"stats", "--format", "text", "--max-burst", "2", p});
  EXPECT_EQ(r.status, 0);
  // The conditional figures need a following frame: 3 of the 6 frames after an erased one are
  // erased, but 3 of 7 after a received one, as the last of the 8 received frames has no
  // successor. BurstR is 1 / (3/7 + 1/2) = 14/13. The burst of three falls into the >2 row.
  EXPECT_EQ(r.out,
            "frames                          14\n"
            "erased                          6\n"
            "erasure rate                    42.857143 %\n"
            "bursts                          3\n"
            "mean burst length               2.000000\n"
            "longest burst                   3\n"
            "burst lengths\n"
            "  1                             1\n"
            "  2                             1\n"
            "  >2                            1\n"
            "mean gap                        2.000000\n"
            "shortest gap                    1\n"
            "P(erased | previous erased)     0.500000\n"
            "P(erased | previous received)   0.428571\n"
            "BurstR                          1.076923\n"
            "VoIP metrics (RFC 3611), gmin 16\n"
            "  bursts                        1\n"
            "  isolated losses               0\n"
            "  burst density                 60.000000 %\n"
            "  gap density                   0.000000 %\n"
            "  mean burst duration           10.000000 frames, 200.000000 ms\n"
            "  mean gap duration             2.000000 frames, 40.000000 ms\n");
  // In JSON a --max-burst of 1 folds nothing together: lengths 2 and 3 keep their own keys.
  const ProcessResult json =
      pattern_tool({"stats", "--format", "text", "--json", "--max-burst", "1", p});
  EXPECT_EQ(
      json.out,
      "{\"frames\": 14, \"erased\": 6, \"erasure_rate_percent\": 42.857143, \"bursts\": 3, "
      "\"mean_burst_length\": 2.000000, \"longest_burst\": 3, \"burst_lengths\": {\"1\": 1, "
      "\"2\": 1, \"3\": 1}, \"mean_gap\": 2.000000, \"shortest_gap\": 1, "
      "\"p_erased_after_erased\": 0.500000, \"p_erased_after_received\": 0.428571, "
      "\"burst_r\": 1.076923, \"voip\": {\"gmin\": 16, \"bursts\": 1, \"isolated_losses\": 0, "
      "\"burst_density_percent\": 60.000000, \"gap_density_percent\": 0.000000, "
      "\"mean_burst_frames\": 10.000000, \"mean_burst_ms\": 200.000000, "
      "\"mean_gap_frames\": 2.000000, \"mean_gap_ms\": 40.000000}}\n");
  // Without a burst there is nothing to average, so the mean must be null and not a number.
  const ProcessResult none = pattern_tool({"stats", "--json", "/dev/null"});
  EXPECT_NE(none.out.find("\"mean_burst_length\": null"), std::string::npos);
}

// Each option sets its own figure and no other.
TEST(QuarnelPatternStats, GminAndFrameDurationAreSeparateSettings) {
  TempDir dir;
  const std::string pattern = dir.write("p.txt", "..XX....X.");
  // Returns the output from the "voip" key to its end, so the figures before it are not compared.
  // If the key is missing, substr throws std::out_of_range and the test fails.
  const auto voip = [&](std::vector<std::string> options) {
    std::vector<std::string> args = {"stats", "--format", "text", "--json"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(pattern);
    const std::string out = pattern_tool(args).out;
    return out.substr(out.find("\"voip\""));
  };
  // With gmin 16 the 4 received frames between XX and X do not end the burst, which spans frames 3
  // to 9: 3 erased of 7. That leaves gaps of 2 frames and 1 frame, mean 1.5. The durations show 20
  // ms a frame by default.
  EXPECT_EQ(voip({}),
            "\"voip\": {\"gmin\": 16, \"bursts\": 1, \"isolated_losses\": 0, "
            "\"burst_density_percent\": 42.857143, \"gap_density_percent\": 0.000000, "
            "\"mean_burst_frames\": 7.000000, \"mean_burst_ms\": 140.000000, "
            "\"mean_gap_frames\": 1.500000, \"mean_gap_ms\": 30.000000}}\n");
  // With gmin 2 the same 4 frames do separate the losses. XX is a burst of its own and the last X
  // an isolated loss within a gap, so the gaps are 2 and 6 frames long and hold 1 loss in 8
  // frames, 12.5 %.
  EXPECT_EQ(voip({"--gmin", "2"}),
            "\"voip\": {\"gmin\": 2, \"bursts\": 1, \"isolated_losses\": 1, "
            "\"burst_density_percent\": 100.000000, \"gap_density_percent\": 12.500000, "
            "\"mean_burst_frames\": 2.000000, \"mean_burst_ms\": 40.000000, "
            "\"mean_gap_frames\": 4.000000, \"mean_gap_ms\": 80.000000}}\n");
  EXPECT_EQ(voip({"--frame-ms", "10"}),
            "\"voip\": {\"gmin\": 16, \"bursts\": 1, \"isolated_losses\": 0, "
            "\"burst_density_percent\": 42.857143, \"gap_density_percent\": 0.000000, "
            "\"mean_burst_frames\": 7.000000, \"mean_burst_ms\": 70.000000, "
            "\"mean_gap_frames\": 1.500000, \"mean_gap_ms\": 15.000000}}\n");
}

// --fit: random and gilbert by their counts, with their binomial errors
// (for ..XX...X.XXX..: r = 6/14, sqrt(r (1 - r) / 14) = 13.226 %; the
// gilbert chain p = 3/8, q = 1/2 from 8 received and 6 erased frames,
// carried to the rate and the mean by the delta method), the chain models
// with theirs, and the best by BIC.
TEST(QuarnelPatternStats, FitNamesEveryModelItsErrorsAndTheBest) {
  TempDir dir;
  const std::string p = dir.write("p.txt", "..XX...X.XXX..\n");
  const ProcessResult r = pattern_tool({"stats", "--format", "text", "--fit", p});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string fits = r.out.substr(r.out.find("fits by"));
  const std::vector<std::string> lines = {
      "fits by maximum likelihood (standard errors in brackets)\n",
      "  random           --rate 42.857142857 (13.226001)\n",
      "                   log-likelihood -0.682908 a frame, AIC 21.121427, BIC 21.760484\n",
      "  gilbert          --rate 42.857142857 (14.996876), --burst 2 (0.816497)\n",
      "  gilbert-elliott  --p ",
      "  markov4          --p13 ",
      "best fit (lowest BIC): random; generate patterns like this one with\n",
      "  quarnel-pattern generate --frames 14 --model random --rate 42.857142857 like.192\n",
      "or with another model's fit:\n",
      " --model gilbert --rate 42.857142857 --burst 2 like.192\n",
  };
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = fits.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\nin\n" << fits;
    at = found == std::string::npos ? at : found + line.size();
  }
  // Erased whole: no chain leaves the erased states but gilbert-elliott's.
  const std::string lost = dir.write("lost.txt", "XXXX\n");
  const ProcessResult whole = pattern_tool({"stats", "--format", "text", "--fit", lost});
  ASSERT_EQ(whole.status, 0);
  EXPECT_NE(whole.out.find("fits by maximum likelihood (standard errors in brackets)\n"
                           "  (no gilbert fit: the pattern is erased whole)\n"
                           "  (no markov4 fit: the pattern is erased whole)\n"
                           "  random           --rate 100 (-)\n"),
            std::string::npos)
      << whole.out;
  const ProcessResult json = pattern_tool({"stats", "--format", "text", "--fit", "--json", lost});
  EXPECT_NE(
      json.out.find(", \"fit\": {\"best\": \"random\", \"random\": {\"rate_percent\": 100, "
                    "\"standard_errors\": {\"rate_percent\": null}, "
                    "\"log_likelihood_per_frame\": 0.000000, \"aic\": 2.000000, \"bic\": "
                    "1.386294, \"converged\": true, \"command\": \"quarnel-pattern generate "
                    "--frames 4 --model random --rate 100 like.192\"}, \"gilbert_elliott\": {"),
      std::string::npos)
      << json.out;
  const std::string empty = dir.write("empty.txt", "");
  const ProcessResult none = pattern_tool({"stats", "--format", "text", "--fit", "--json", empty});
  EXPECT_NE(none.out.find(", \"fit\": {\"best\": null}}\n"), std::string::npos) << none.out;
}

// A fitted value at a bound of its range has no standard error, nor has a
// figure made only of such values: the rate of nothing or everything
// lost, the mean burst of a pattern with no two losses in a row (q = 1),
// and a gilbert rate whose moves are both at their bounds (p = q = 1).
TEST(QuarnelPatternStats, AFitValueAtABoundHasNoStandardError) {
  TempDir dir;
  const struct {
    const char* frames;
    std::vector<std::string> text;  // the fits' lines
    std::vector<std::string> json;
  } table[] = {
      {"....\n",
       {"  random           --rate 0 (-)\n"},
       {"\"random\": {\"rate_percent\": 0, \"standard_errors\": {\"rate_percent\": null}"}},
      {"XXXX\n",
       {"  random           --rate 100 (-)\n"},
       {"\"random\": {\"rate_percent\": 100, \"standard_errors\": {\"rate_percent\": null}"}},
      {"X.X.X.X.\n",
       {"  gilbert          --rate 50 (-), --burst 1 (-)\n"},
       {"\"gilbert\": {\"rate_percent\": 50, \"burst\": 1, \"standard_errors\": "
        "{\"rate_percent\": null, \"burst\": null}"}},
      // q = 1 alone: the rate keeps the error that p carries. p = r q /
      // (1 - r) = 1/2 from 8 received frames, sqrt(p (1 - p) / 8) = 0.176777,
      // times dr/dp = q / (p + q)^2 = 1 / 2.25: 7.856742 %.
      {"..X..X..X..X\n",
       {"  gilbert          --rate 33.333333333 (7.856742), --burst 1 (-)\n"},
       {"\"gilbert\": {\"rate_percent\": 33.333333333, \"burst\": 1, \"standard_errors\": "
        "{\"rate_percent\": 7.856742, \"burst\": null}"}},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.frames);
    const std::string p = dir.write("p.txt", c.frames);
    for (const bool json : {false, true}) {
      std::vector<std::string> args = {"stats", "--format", "text", "--fit", p};
      if (json) {
        args.emplace_back("--json");
      }
      const ProcessResult r = pattern_tool(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out.find("(0.000000)"), std::string::npos) << r.out;
      std::size_t at = 0;
      for (const std::string& part : json ? c.json : c.text) {
        const std::size_t found = r.out.find(part, at);
        EXPECT_NE(found, std::string::npos) << part << "\nin\n" << r.out;
        at = found == std::string::npos ? at : found + part.size();
      }
    }
  }
}

}  // namespace
}  // namespace quarnel::test

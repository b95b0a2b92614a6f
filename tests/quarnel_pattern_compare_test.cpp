// quarnel-pattern compare: two patterns side by side with their tests, and
// a pattern among patterns generated like it.

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

// Builds the command as generate, the caller's options, then -q and the path. The options come by
// value, so the insertions leave the caller's list alone. The check is EXPECT because ASSERT needs
// a function returning void; after a failed generate the path is still returned and the caller
// goes on.
std::string make_pattern(TempDir& dir, const std::string& name, std::vector<std::string> args) {
  std::string path = dir.path(name);
  args.insert(args.begin(), "generate");
  args.insert(args.end(), {"-q", path});
  const ProcessResult r = pattern_tool(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return path;
}

TEST(QuarnelPatternCompare, SetsTwoPatternsSideBySide) {
  TempDir dir;
  // A has 6 of 14 frames erased, in bursts of 2, 1 and 3. Of the 6 erased frames 3 are followed by
  // another erased one, and of the 7 received frames with a successor 3 are, which gives 0.5 and
  // 0.428571. BurstR is 1 / (0.428571 + 1 - 0.5) = 1.076923.
  const std::string a = dir.write("a.txt", "..XX...X.XXX..\n");
  // B shows that the mean gap counts only gaps between bursts: the inner run gives 5, where
  // including the last 3 frames would give 4. Its RFC 3611 burst spans both losses, 7 frames, so
  // the density is 2 / 7 and the duration 7 times 20 ms, or 140 ms.
  const std::string b = dir.write("b.txt", "X.....X...\n");
  const ProcessResult r = pattern_tool({"compare", "--format", "text", a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "A: " + a + "\nB: " + b +
                "\n"
                "                                A               B               B - A\n"
                "frames                          14              10              -4.000000\n"
                "erasure rate %                  42.857143       20.000000       -22.857143\n"
                "bursts                          3.000000        2.000000        -1.000000\n"
                "mean burst length               2.000000        1.000000        -1.000000\n"
                "mean gap                        2.000000        5.000000        3.000000\n"
                "P(erased | previous erased)     0.500000        0.000000        -0.500000\n"
                "P(erased | previous received)   0.428571        0.142857        -0.285714\n"
                "BurstR                          1.076923        0.875000        -0.201923\n"
                "RFC 3611 bursts                 1.000000        1.000000        0.000000\n"
                "RFC 3611 isolated losses        0.000000        0.000000        0.000000\n"
                "burst density %                 60.000000       28.571429       -31.428571\n"
                "gap density %                   0.000000        0.000000        0.000000\n"
                "mean burst duration ms          200.000000      140.000000      -60.000000\n"
                "mean gap duration ms            40.000000       60.000000       20.000000\n"
                "two-sample tests (chi-square of homogeneity, the tail merged to expected counts "
                "of at least 5)\n"
                "  burst lengths                 - (fewer than two cells)\n"
                "  gap lengths                   - (fewer than two cells)\n"
                "no verdict: no test could be made\n");
  // The same pair as JSON. Position 0 in the first check means nothing is printed ahead of the
  // object; the other searches leave the place of their text open.
  const ProcessResult json = pattern_tool({"compare", "--format", "text", "--json", a, b});
  ASSERT_EQ(json.status, 0);
  EXPECT_EQ(json.out.find("{\"a\": {\"frames\": 14, \"erasure_rate_percent\": 42.857143, "
                          "\"bursts\": 3.000000, "),
            0U)
      << json.out;
  EXPECT_NE(json.out.find("\"difference\": {\"frames\": -4.000000, \"erasure_rate_percent\": "
                          "-22.857143, "),
            std::string::npos)
      << json.out;
  // With 3 bursts against 2 there are too few for a test, so both entries are null, and alike is
  // false even though no test rejected anything.
  EXPECT_NE(json.out.find("\"tests\": {\"burst_lengths\": null, \"gap_lengths\": null}, "
                          "\"verdict\": {\"alike\": false, \"level\": 0.01, \"tests\": 0, "),
            std::string::npos)
      << json.out;
}

// Two draws of one model are alike; independent loss and bursts at the
// same rate are not, and the burst test says why.
TEST(QuarnelPatternCompare, TellsBurstyLossFromIndependentLoss) {
  TempDir dir;
  const std::vector<std::string> gilbert = {"--frames", "200000", "--model", "gilbert",
                                            "--rate",   "3",      "--burst", "2.5"};
  std::vector<std::string> first = gilbert;
  first.insert(first.end(), {"--seed", "1"});
  std::vector<std::string> second = gilbert;
  second.insert(second.end(), {"--seed", "2"});
  const std::string a = make_pattern(dir, "a.192", first);
  const std::string b = make_pattern(dir, "b.192", second);
  const std::string c =
      make_pattern(dir, "c.192", {"--frames", "200000", "--rate", "3", "--seed", "3"});
  const ProcessResult alike = pattern_tool({"compare", a, b});
  ASSERT_EQ(alike.status, 0) << alike.err;
  EXPECT_NE(alike.out.find("alike at the 1 % level: no test rejects (each p at least 0.005000, "
                           "Bonferroni over 2)\n"),
            std::string::npos)
      << alike.out;
  const ProcessResult differ = pattern_tool({"compare", "--json", a, c});
  ASSERT_EQ(differ.status, 0) << differ.err;
  EXPECT_NE(differ.out.find("\"verdict\": {\"alike\": false, \"level\": 0.01, \"tests\": 2, "
                            "\"threshold\": 0.005000, \"rejected\": [\"burst lengths\""),
            std::string::npos)
      << differ.out;
  // The gap lengths' p, far below 0.0001, in scientific notation in both
  // forms, not as a run of zeros.
  const ProcessResult text = pattern_tool({"compare", a, c});
  ASSERT_EQ(text.status, 0) << text.err;
  for (const std::string& out : {text.out, differ.out}) {
    EXPECT_EQ(out.find("0.0000000"), std::string::npos) << out;
  }
  // "D.DDe-NN" or "D.DDe-NNN" after `lead`, up to `end`.
  const auto scientific_after = [](const std::string& out, const std::string& lead, char end) {
    const std::size_t at = out.find(lead);
    if (at == std::string::npos) {
      return false;
    }
    const std::size_t from = at + lead.size();
    const std::string p = out.substr(from, out.find(end, from) - from);
    const auto digit = [&p](std::size_t i) {
      return std::isdigit(static_cast<unsigned char>(p[i]));
    };
    return (p.size() == 8 || p.size() == 9) && p[0] != '0' && digit(0) && p[1] == '.' && digit(2) &&
           digit(3) && p.compare(4, 2, "e-") == 0 && digit(6) && digit(7) &&
           (p.size() == 8 || digit(8));
  };
  const std::size_t gaps = text.out.find("  gap lengths ");
  ASSERT_NE(gaps, std::string::npos) << text.out;
  EXPECT_TRUE(scientific_after(text.out.substr(gaps), "degrees of freedom, p ", '\n')) << text.out;
  const std::size_t json_gaps = differ.out.find("\"gap_lengths\"");
  ASSERT_NE(json_gaps, std::string::npos) << differ.out;
  EXPECT_TRUE(scientific_after(differ.out.substr(json_gaps), "\"p\": ", '}')) << differ.out;
}

// The gap-length test on a worked example. Two patterns of single erased
// frames, 37 gaps each (so each sample's share is 1/2 and a cell's
// chi-square is (a - b)^2 / (a + b)), gap lengths by count:
//   length  1  2  3  4  5  8  9 11 12 14 15
//   A      10 10  6  .  7  2  .  1  .  .  1
//   B       6 14  6  3  .  .  6  .  1  1  .
// Cells close once both expected counts reach 5: {1} 10:6, {2} 10:14,
// {3} 6:6, {4, 5} 7:3 (expected exactly 5 each), {8 to 12} 3:7, and the
// tail {14, 15} 1:1 joins the last: 4:8. Chi-square 16/16 + 16/24 + 0 +
// 16/10 + 16/12 = 4.6 on 4 degrees of freedom, p = e^-2.3 (1 + 2.3) =
// 0.330854. Closing at more than 5 would give 1.666667 on 3; a tail cell
// of its own 4.866667 on 5.
TEST(QuarnelPatternCompare, TheGapLengthTestOnAWorkedExample) {
  TempDir dir;
  const auto pattern = [](const std::vector<std::pair<int, int>>& gaps) {
    std::string text = "X";
    for (const auto& [length, count] : gaps) {
      for (int i = 0; i < count; ++i) {
        text += std::string(static_cast<std::size_t>(length), '.') + "X";
      }
    }
    return text + "\n";
  };
  const std::string a =
      dir.write("a.txt", pattern({{1, 10}, {2, 10}, {3, 6}, {5, 7}, {8, 2}, {11, 1}, {15, 1}}));
  const std::string b =
      dir.write("b.txt", pattern({{1, 6}, {2, 14}, {3, 6}, {4, 3}, {9, 6}, {12, 1}, {14, 1}}));
  const ProcessResult r = pattern_tool({"compare", "--format", "text", a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  gap lengths                   chi-square 4.600000, 4 degrees of freedom, "
                       "p 0.330854\n"),
            std::string::npos)
      << r.out;
}

// For patterns drawn from each model, patterns generated like them (the
// fit of that model, and the best fit) pass at the 1 % level: no figure
// and neither length distribution sets the measured one apart.
TEST(QuarnelPatternCompare, LikePatternsPassAtTheOnePercentLevel) {
  TempDir dir;
  // Each list must start with --model and the name, because model[1] is used below as the name.
  // The file names run in parallel, so a new model needs one too.
  const std::vector<std::vector<std::string>> models = {
      {"--model", "random", "--rate", "3"},
      {"--model", "gilbert", "--rate", "4", "--burst", "2.5"},
      {"--model", "gilbert-elliott", "--p", "1", "--r", "30", "--loss-bad", "70", "--loss-good",
       "0.5"},
      {"--model", "markov4", "--p13", "1", "--p31", "40", "--p32", "20", "--p23", "50", "--p14",
       "0.5"},
      {"--model", "markov4", "--p13", "2", "--p31", "40"},
  };
  const std::vector<std::string> names = {"m1.192", "m2.192", "m3.192", "m4.192", "m5.192"};
  for (std::size_t i = 0; i < models.size(); ++i) {
    const std::vector<std::string>& model = models[i];
    std::vector<std::string> args = {"--frames", "200000", "--seed", "101"};
    args.insert(args.end(), model.begin(), model.end());
    const std::string measured = make_pattern(dir, names[i], args);
    // The first pass names the model the pattern was drawn from; the second leaves the choice to
    // the tool, so the reported model is checked only in the first.
    for (const bool named : {true, false}) {
      std::vector<std::string> compare = {"compare", "--seeds", "20", "--json", measured};
      if (named) {
        compare.insert(compare.end(), {"--model", model[1]});
      }
      const ProcessResult r = pattern_tool(compare);
      ASSERT_EQ(r.status, 0) << r.err;
      SCOPED_TRACE(model[1] + (named ? " fitted" : " best fit"));
      EXPECT_NE(r.out.find("\"verdict\": {\"alike\": true, \"level\": 0.01, \"tests\": 15, "),
                std::string::npos)
          << r.out;
      if (named) {
        EXPECT_NE(r.out.find("\"like\": {\"model\": \"" + model[1] + "\", \"seeds\": 20, "),
                  std::string::npos);
      }
    }
  }
}

TEST(QuarnelPatternCompare, RefusesWhatItCannotCompare) {
  TempDir dir;
  const std::string a = dir.write("a.txt", "..X\n");
  expect_usage_errors(
      "compare", {
                     {{a}, "expected two patterns A B, or one with --seeds"},
                     {{a, a, a}, "expected two patterns A B, or one with --seeds"},
                     {{"--seeds", "5", a, a}, "with --seeds, compare takes one pattern A"},
                     {{"--seeds", "5"}, "with --seeds, compare takes one pattern A"},
                     {{"--model", "gilbert", a, a}, "--model goes with --seeds"},
                     {{"-", "-"}, "standard input can be read only once"},
                     {{"--seeds", "1", a}, "--seeds takes a whole number from 2 to 10000, not '1'"},
                     {{"--seeds", "5", "--model", "nosuch", a},
                      "unknown model 'nosuch'; models are random, gilbert, exact, "
                      "gilbert-elliott, markov4"},
                 });
  const std::string g192 = make_pattern(dir, "a.192", {"--frames", "10", "--rate", "10"});
  const ProcessResult missing = pattern_tool({"compare", g192, dir.path("missing")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "quarnel-pattern: " + dir.path("missing") + ": No such file or directory\n");
}

}  // namespace
}  // namespace quarnel::test

// quarnel-pattern generate as a script sees it: the bytes a seed means, the report,
// --like, and quarnel agreeing with what it writes.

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

const std::string QUARNEL = QUARNEL_BINARY;

// These bytes are the promise that a seed means the same pattern on every
// platform; they change only with a deliberate change of the models.
TEST(QuarnelPatternGenerate, SameArgumentsWriteTheSameBytes) {
  struct Golden {
    std::vector<std::string> args;
    std::string text;
  };
  const std::vector<Golden> goldens = {
      {{"--frames", "160", "--rate", "10"},
       "X......................X......X.......X...X.........X.X........X.......XX....X..\n"
       ".......X...................X.........X.........X............X.................X.\n"},
      {{"--frames", "160", "--rate", "10", "--model", "gilbert", "--burst", "4", "--seed", "42"},
       "XX..XX...................................................XXXXXXXXXXXX...........\n"
       "..............................................................XXXX..............\n"},
      // A gilbert pattern that starts with a received frame.
      {{"--frames", "80", "--rate", "10", "--model", "gilbert", "--burst", "3", "--seed", "3"},
       ".XXXX.............XX.........X............................X.....XXXXXXX.........\n"},
      {{"--frames", "100", "--rate", "5", "--model", "exact", "--lead-in", "20", "--seed", "7"},
       "..............................X...........X.............................X.......\n"
       "............X.......\n"},
      {{"--frames", "160", "--model", "gilbert-elliott", "--p", "5", "--r", "30", "--loss-bad",
        "90", "--loss-good", "1", "--seed", "4"},
       "XX..X........XXXX.XX.XXXXXXXXXXXX......XX............................X..........\n"
       ".........................................................XX.XXX...X.....XX......\n"},
      {{"--frames", "160", "--model", "markov4", "--p13", "4", "--p31", "30", "--p32", "15",
        "--p23", "45", "--p14", "2", "--seed", "4"},
       "X...XX.......XXX..XX.XXXX.X.XXXXX..XXXXXX............................X..........\n"
       ".........................................................XX.X.X...XXXXXXXX......\n"},
      // Packets of three frames, the last one cut short; both ends received.
      {{"--frames", "40", "--rate", "20", "--frames-per-packet", "3", "--lead-in", "4",
        "--lead-out", "5", "--seed", "2"},
       "..........XXX...XXX............XXX......\n"},
  };
  for (const Golden& g : goldens) {
    std::vector<std::string> args = {"generate"};
    args.insert(args.end(), g.args.begin(), g.args.end());
    args.insert(args.end(), {"--format", "text", "-q", "-"});
    const ProcessResult r = pattern_tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, g.text);
  }
  const ProcessResult g192 = pattern_tool(
      {"generate", "--frames", "16", "--rate", "30", "--seed", "18446744073709551615", "-q", "-"});
  // .X..XXX.X...X.XX
  EXPECT_EQ(g192.out, pattern_bytes({GOOD, ERASED, GOOD, GOOD, ERASED, ERASED, ERASED, GOOD, ERASED,
                                     GOOD, GOOD, GOOD, ERASED, GOOD, ERASED, ERASED}));
}

TEST(QuarnelPatternGenerate, ReportsWhatItWroteUnlessQuiet) {
  TempDir dir;
  const ProcessResult r = pattern_tool(
      {"generate", "--frames", "1000", "--rate", "3", "--model", "exact", dir.path("p.192")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(0, 48), "quarnel-pattern: 1000 frames, 30 erased, rate 3.");
  EXPECT_EQ(dir.read("p.192").size(), 2000U);
  const ProcessResult empty =
      pattern_tool({"generate", "--frames", "0", "--rate", "50", dir.path("e")});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.err,
            "quarnel-pattern: 0 frames, 0 erased, rate 0.000000 %, 0 bursts, mean burst length -; "
            "the model's long run: rate 50.000000 %, mean burst length 2.000000 frames\n");
  EXPECT_EQ(dir.read("e"), "");
  const ProcessResult packets =
      pattern_tool({"generate", "--frames", "40", "--rate", "20", "--model", "exact",
                    "--frames-per-packet", "3", dir.path("k")});
  EXPECT_EQ(packets.err,
            "quarnel-pattern: 40 frames, 9 erased, rate 22.500000 %, 3 bursts, mean burst length "
            "3.000000; the model's long run, in packets of 3 frames: rate 21.428571 % of packets, "
            "mean burst length 1.166667 packets\n");
}

// A measured pattern, fitted: --like makes the bytes that the command line
// stats --fit prints makes, for both models, and the JSON names the same
// commands.
TEST(QuarnelPatternGenerate, LikeMakesWhatTheFittedCommandMakes) {
  TempDir dir;
  const std::string measured = dir.path("measured.192");
  ASSERT_EQ(pattern_tool({"generate", "--frames", "3000", "--model", "gilbert-elliott", "--p", "2",
                          "--r", "25", "--loss-good", "0.5", "--seed", "5", "-q", measured})
                .status,
            0);
  const ProcessResult fit = pattern_tool({"stats", "--fit", measured});
  ASSERT_EQ(fit.status, 0);
  const ProcessResult json = pattern_tool({"stats", "--fit", "--json", measured});
  const std::string prefix = "  quarnel-pattern generate ";
  int commands = 0;
  for (std::size_t at = fit.out.find(prefix); at != std::string::npos;
       at = fit.out.find(prefix, at + 1)) {
    const std::string line = fit.out.substr(at + 2, fit.out.find('\n', at) - at - 2);
    EXPECT_NE(json.out.find("\"command\": \"" + line + "\""), std::string::npos) << line;
    std::vector<std::string> words;
    for (std::size_t begin = 0; begin < line.size();) {
      const std::size_t end = std::min(line.find(' ', begin), line.size());
      words.push_back(line.substr(begin, end - begin));
      begin = end + 1;
    }
    ASSERT_EQ(words.back(), "like.192");
    const std::string model = *(std::find(words.begin(), words.end(), "--model") + 1);
    SCOPED_TRACE(line);
    words.back() = dir.path("printed-" + model);
    words.insert(words.end() - 1, {"--seed", "7", "-q"});
    ASSERT_EQ(pattern_tool(std::vector<std::string>(words.begin() + 1, words.end())).status, 0);
    const ProcessResult like = pattern_tool({"generate", "--like", measured, "--model", model,
                                             "--seed", "7", "-q", dir.path("like-" + model)});
    ASSERT_EQ(like.status, 0);
    EXPECT_EQ(dir.read("like-" + model).size(), 6000U);
    EXPECT_EQ(dir.read("like-" + model), dir.read("printed-" + model));
    ++commands;
  }
  EXPECT_EQ(commands, 2) << fit.out;
}

TEST(QuarnelPatternGenerate, QuarnelAgreesWithStatsOnWhatGenerateWrites) {
  TempDir dir;
  const std::string pattern = dir.path("burst.192");
  ASSERT_EQ(pattern_tool({"generate", "--frames", "5000", "--rate", "3", "--model", "gilbert",
                          "--burst", "3", "--seed", "11", "-q", pattern})
                .status,
            0);
  const ProcessResult stats = pattern_tool({"stats", "--json", pattern});
  ASSERT_EQ(stats.status, 0);
  const std::size_t at = stats.out.find("\"erased\": ");
  ASSERT_NE(at, std::string::npos);
  const long long erased = std::stoll(stats.out.substr(at + 10));
  const std::string in = dir.write("in.bit", make_bitstream(5000));
  const ProcessResult run = run_process(QUARNEL, {in, pattern, dir.path("out.bit")});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(
      run.err.find("# Distorted frames ..................... : " + std::to_string(erased) + " \n"),
      std::string::npos)
      << run.err << stats.out;
  EXPECT_EQ(dir.read("out.bit"), expected_output(make_bitstream(5000), dir.read("burst.192")));
}

}  // namespace
}  // namespace quarnel::test

// quarnel-pattern generate as a script sees it: the bytes a seed means, the report,
// --like, and quarnel agreeing with what it writes.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
      // Packets of three frames counted from frame 0: the packets that the
      // lead-in (frames 0 to 3) and the lead-out (35 to 39) end inside are
      // received whole, frames 0 to 5 and 33 to 39.
      {{"--frames", "40", "--rate", "20", "--frames-per-packet", "3", "--lead-in", "4",
        "--lead-out", "5", "--seed", "2"},
       "............XXX...XXX...................\n"},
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

// The frames of a pattern generate writes in the text form, line breaks
// left out.
std::string text_frames(const std::vector<std::string>& options) {
  std::vector<std::string> args = {"generate"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"--format", "text", "-q", "-"});
  const ProcessResult r = pattern_tool(args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string frames;
  for (const char c : r.out) {
    if (c != '\n') {
      frames += c;
    }
  }
  return frames;
}

// With packets of two frames the model draws once a packet: both frames of
// a packet alike, and the share of packets lost the rate's, within 4
// standard errors of a binomial share over 50,000 packets (0.0082 at 30 %).
// Drawn a frame at a time the pairs would split, or, with a packet lost
// when either frame is, 51 % would be lost.
TEST(QuarnelPatternGenerate, PacketsOfTwoFramesAreDrawnOnceAPacket) {
  for (const char* model : {"random", "gilbert"}) {
    SCOPED_TRACE(model);
    std::vector<std::string> options = {
        "--frames", "100000", "--rate", "30", "--model", model, "--frames-per-packet",
        "2",        "--seed", "5"};
    if (std::string(model) == "gilbert") {
      options.insert(options.end(), {"--burst", "2.5"});
    }
    const std::string frames = text_frames(options);
    ASSERT_EQ(frames.size(), 100000U);
    std::size_t lost = 0;
    std::size_t split = 0;
    for (std::size_t i = 0; i < frames.size(); i += 2) {
      split += frames[i] != frames[i + 1] ? 1U : 0U;
      lost += frames[i] == 'X' ? 1U : 0U;
    }
    EXPECT_EQ(split, 0U);
    const double share = static_cast<double>(lost) / 50000.0;
    EXPECT_NEAR(share, 0.30, 4.0 * std::sqrt(0.30 * 0.70 / 50000.0));
  }
}

// A lead-in as long as the pattern keeps every frame received, whatever
// the model: the pattern is written, all of it.
TEST(QuarnelPatternGenerate, ALeadInAsLongAsThePatternKeepsItAllReceived) {
  const std::vector<std::vector<std::string>> models = {
      {"--rate", "50"},
      {"--model", "gilbert", "--rate", "50", "--burst", "3"},
      {"--model", "exact", "--rate", "50"},
      {"--model", "gilbert-elliott", "--p", "50"},
      {"--model", "markov4", "--p13", "50"},
  };
  for (std::vector<std::string> options : models) {
    SCOPED_TRACE(options[1]);
    options.insert(options.end(), {"--frames", "50", "--lead-in", "50"});
    EXPECT_EQ(text_frames(options), std::string(50, '.'));
  }
}

// The largest values the help gives are taken, and one beyond is refused:
// packets of 1,000 frames, a mean burst length with 18 decimals.
TEST(QuarnelPatternGenerate, TakesItsDocumentedMaxima) {
  const std::string packets = text_frames(
      {"--frames", "3000", "--rate", "50", "--frames-per-packet", "1000", "--seed", "3"});
  ASSERT_EQ(packets.size(), 3000U);
  for (std::size_t packet = 0; packet < 3; ++packet) {
    EXPECT_EQ(packets.substr(packet * 1000, 1000), std::string(1000, packets[packet * 1000]))
        << packet;
  }
  const ProcessResult burst =
      pattern_tool({"generate", "--frames", "100", "--model", "gilbert", "--rate", "10", "--burst",
                    "2.123456789012345678", "/dev/null"});
  EXPECT_EQ(burst.status, 0) << burst.err;
  EXPECT_NE(burst.err.find("mean burst length 2.123457 frames"), std::string::npos) << burst.err;
  expect_usage_errors("generate",
                      {
                          {{"--frames", "10", "--frames-per-packet", "1001", "o"},
                           "--frames-per-packet takes a whole number from 1 to 1000, not '1001'"},
                          {{"--frames", "10", "--model", "gilbert", "--rate", "10", "--burst",
                            "2.1234567890123456789", "o"},
                           "--burst takes a mean burst length from 1 to 18446744073709551615, not "
                           "'2.1234567890123456789'"},
                      });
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
  // The longest mean burst --burst takes, as given: a double holds only
  // the power of two above it.
  const ProcessResult longest =
      pattern_tool({"generate", "--frames", "0", "--model", "gilbert", "--rate", "5", "--burst",
                    "18446744073709551615", dir.path("l")});
  EXPECT_EQ(longest.status, 0) << longest.err;
  EXPECT_NE(longest.err.find("the model's long run: rate 5.000000 %, mean burst length "
                             "18446744073709551615.000000 frames\n"),
            std::string::npos)
      << longest.err;
}

// A measured pattern, fitted: --like makes the bytes that the command line
// stats --fit prints makes, for every model, and the JSON names the same
// commands; without --model, --like takes the best fit's.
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
  EXPECT_EQ(commands, 4) << fit.out;
  const std::string best_line = "best fit (lowest BIC): ";
  const std::size_t best_at = fit.out.find(best_line);
  ASSERT_NE(best_at, std::string::npos) << fit.out;
  const std::string best = fit.out.substr(best_at + best_line.size(),
                                          fit.out.find(';', best_at) - best_at - best_line.size());
  EXPECT_NE(json.out.find("\"best\": \"" + best + "\""), std::string::npos) << json.out;
  const ProcessResult like =
      pattern_tool({"generate", "--like", measured, "--seed", "7", dir.path("like-best")});
  ASSERT_EQ(like.status, 0);
  EXPECT_EQ(dir.read("like-best"), dir.read("like-" + best));
}

// The report's long run of the chain models against their closed forms:
// the stationary shares, the rate as the shares of erasure, and the mean
// burst as the rate over the chance that a received frame is followed by
// an erased one.
TEST(QuarnelPatternGenerate, ReportsTheChainModelsLongRunInClosedForm) {
  const auto report = [](std::vector<std::string> args) {
    args.insert(args.begin(), {"generate", "--frames", "0"});
    args.push_back("/dev/null");
    const ProcessResult r = pattern_tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.err;
  };
  const auto long_run = [](double rate, double burst) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "the model's long run: rate %.6f %%, mean burst length %.6f frames\n", 100 * rate,
                  burst);
    return std::string(text);
  };
  {
    // Good to bad 2 %, back 25 %, erased 80 % in bad and 1 % in good.
    const double p = 0.02, r = 0.25, h = 0.80, k = 0.01;
    const double bad = p / (p + r), good = 1 - bad;
    const double rate = good * k + bad * h;
    const double starts =
        good * (1 - k) * ((1 - p) * k + p * h) + bad * (1 - h) * (r * k + (1 - r) * h);
    EXPECT_NE(report({"--model", "gilbert-elliott", "--p", "2", "--r", "25", "--loss-bad", "80",
                      "--loss-good", "1"})
                  .find(long_run(rate, rate / starts)),
              std::string::npos);
  }
  {
    const double p13 = 0.04, p31 = 0.30, p32 = 0.15, p23 = 0.45, p14 = 0.02;
    // Weights of states 1 to 4: 1, (p13 / p31)(p32 / p23), p13 / p31, p14.
    const double w[4] = {1, p13 / p31 * p32 / p23, p13 / p31, p14};
    const double sum = w[0] + w[1] + w[2] + w[3];
    const double rate = (w[2] + w[3]) / sum;
    const double starts = (w[0] * (p13 + p14) + w[1] * p23) / sum;
    EXPECT_NE(report({"--model", "markov4", "--p13", "4", "--p31", "30", "--p32", "15", "--p23",
                      "45", "--p14", "2"})
                  .find(long_run(rate, rate / starts)),
              std::string::npos);
  }
}

// netem's ways of saying things: --p13 alone, percentages ending in %, and
// a length in seconds.
TEST(QuarnelPatternGenerate, TakesNetemsConventions) {
  TempDir dir;
  const auto bytes = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "generate");
    args.insert(args.end(), {"--seed", "3", "-q", dir.path("out")});
    const ProcessResult r = pattern_tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.read("out");
  };
  EXPECT_EQ(bytes({"--frames", "5000", "--model", "markov4", "--p13", "4"}),
            bytes({"--frames", "5000", "--model", "markov4", "--p13", "4", "--p31", "96", "--p32",
                   "0", "--p23", "100", "--p14", "0"}));
  EXPECT_EQ(
      bytes({"--frames", "5000", "--model", "markov4", "--p13", "4", "--p31", "50", "--p32", "10"}),
      bytes({"--frames", "5000", "--model", "markov4", "--p13", "4", "--p31", "50", "--p32", "10",
             "--p23", "100", "--p14", "0"}));
  EXPECT_EQ(bytes({"--frames", "5000", "--model", "gilbert-elliott", "--p", "1%", "--r", "20%"}),
            bytes({"--frames", "5000", "--model", "gilbert-elliott", "--p", "1", "--r", "20"}));
  // Seconds over the frame duration, rounded half up: 1.5 s of 20 ms
  // frames, 1 s of 30 ms (33.3), 10 ms of 20 ms (a half).
  EXPECT_EQ(bytes({"--duration", "1.5", "--rate", "3"}), bytes({"--frames", "75", "--rate", "3"}));
  EXPECT_EQ(bytes({"--duration", "1", "--frame-ms", "30", "--rate", "3"}),
            bytes({"--frames", "33", "--rate", "3"}));
  EXPECT_EQ(bytes({"--duration", "0.01", "--rate", "3"}), bytes({"--frames", "1", "--rate", "3"}));
}

// Packets count from frame 0 whatever the lead-in; a lead-in or lead-out
// that ends inside a packet keeps the whole packet received, and the
// report says so.
TEST(QuarnelPatternGenerate, PacketsCountFromFrameZero) {
  TempDir dir;
  const ProcessResult r = pattern_tool({"generate", "--frames", "100", "--rate", "100", "--model",
                                        "exact", "--frames-per-packet", "10", "--lead-in", "5",
                                        "--lead-out", "3", "--format", "text", "-"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(10, '.') + std::string(70, 'X') + "\n" + std::string(10, 'X') +
                       std::string(10, '.') + "\n");
  EXPECT_NE(r.err.find("; packets count from frame 0, so the lead-in keeps frames 0 to 9 "
                       "received, the lead-out frames 90 to 99 received, whole packets\n"),
            std::string::npos)
      << r.err;
  // Lead-ins and lead-outs of whole packets, and the end of the pattern
  // cutting the last packet short, need no word.
  const ProcessResult whole =
      pattern_tool({"generate", "--frames", "95", "--rate", "100", "--model", "exact",
                    "--frames-per-packet", "10", "--lead-in", "20", "--format", "text", "-"});
  ASSERT_EQ(whole.status, 0);
  EXPECT_EQ(whole.out,
            std::string(20, '.') + std::string(60, 'X') + "\n" + std::string(15, 'X') + "\n");
  EXPECT_EQ(whole.err.find("packets count"), std::string::npos) << whole.err;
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

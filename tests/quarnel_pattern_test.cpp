// quarnel-pattern as a script sees it: exit statuses, messages, the bytes it
// writes, and quarnel agreeing with what it generates.

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

// Runs the quarnel-pattern binary as a child process and compares its exit status, both output
// streams and the files it leaves with exact expectations. Nearly all runs go through tool(); one
// test also starts quarnel itself on a generated pattern and compares the two programs' counts.
// Tests that need files make their own TempDir, so they share no state but the two binary paths,
// which the build supplies as macros. The statuses expected throughout are 0 for success, 1 for a
// file or pattern that cannot be used and 2 for a mistake on the command line.
const std::string PATTERN_TOOL = QUARNEL_PATTERN_BINARY;
const std::string QUARNEL = QUARNEL_BINARY;

// The options carry what a plain run does not need: bytes for standard input, or a standard output
// whose reader has gone away.
ProcessResult tool(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
  return run_process(PATTERN_TOOL, args, options);
}

// These bytes are the promise that a seed means the same pattern on every
// platform; they change only with a deliberate change of the models.
TEST(QuarnelPatternGenerate, SameArgumentsWriteTheSameBytes) {
  // The arguments leave out the subcommand and the output options, which the loop below adds to
  // each row alike.
  struct Golden {
    std::vector<std::string> args;
    std::string text;
  };
  // Text output breaks the line after 80 frames. The exact row shows that the rate applies outside
  // the lead-in: 5 % of 100 - 20 = 80 frames is 4 erased. In the packet row 40 - 4 - 5 = 31 frames
  // remain, so packets start at the fifth frame and the eleventh packet has a single frame. The
  // first row gives no seed and so pins the default one too.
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
    // With -q the error stream has to stay empty, and - sends the pattern to standard output,
    // where it can be compared directly.
    args.insert(args.end(), {"--format", "text", "-q", "-"});
    const ProcessResult r = tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, g.text);
  }
  // The seed is 2^64 - 1, the largest that is accepted; the table of mistakes below has the next
  // number refused. No --format is given, so this also pins g192 as the default output.
  const ProcessResult g192 = tool(
      {"generate", "--frames", "16", "--rate", "30", "--seed", "18446744073709551615", "-q", "-"});
  // .X..XXX.X...X.XX
  EXPECT_EQ(g192.out, pattern_bytes({GOOD, ERASED, GOOD, GOOD, ERASED, ERASED, ERASED, GOOD, ERASED,
                                     GOOD, GOOD, GOOD, ERASED, GOOD, ERASED, ERASED}));
}

TEST(QuarnelPatternGenerate, ReportsWhatItWroteUnlessQuiet) {
  TempDir dir;
  // The exact model erases precisely 3 % of 1000 frames, which is why the count of 30 can be
  // expected whatever the seed.
  const ProcessResult r =
      tool({"generate", "--frames", "1000", "--rate", "3", "--model", "exact", dir.path("p.192")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // The comparison ends after "rate 3.", so the number and length of the bursts are left open.
  // They depend on the seed.
  EXPECT_EQ(r.err.substr(0, 48), "quarnel-pattern: 1000 frames, 30 erased, rate 3.");
  // A g192 frame is one 16-bit word, so 1000 frames take 2000 bytes.
  EXPECT_EQ(dir.read("p.192").size(), 2000U);
  // Zero frames is a valid request that leaves an empty file. The mean burst length of nothing
  // prints as a dash, while the model's own figures still appear: independent losses at 50 % give
  // bursts of 1 / (1 - 0.5) = 2 frames.
  const ProcessResult empty = tool({"generate", "--frames", "0", "--rate", "50", dir.path("e")});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.err,
            "quarnel-pattern: 0 frames, 0 erased, rate 0.000000 %, 0 bursts, mean burst length -; "
            "the model's long run: rate 50.000000 %, mean burst length 2.000000 frames\n");
  EXPECT_EQ(dir.read("e"), "");
  // 40 frames make 14 packets, the last with one frame. 20 % of 14 is 2.8, rounded to 3 packets,
  // hence 3 / 14 = 21.428571 % of packets. The 9 erased frames are three full packets, 22.5 % of
  // the frames. The long-run burst length is 14 / (14 - 3 + 1) = 1.166667 packets.
  const ProcessResult packets = tool({"generate", "--frames", "40", "--rate", "20", "--model",
                                      "exact", "--frames-per-packet", "3", dir.path("k")});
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
  ASSERT_EQ(tool({"generate", "--frames", "3000", "--model", "gilbert-elliott", "--p", "2", "--r",
                  "25", "--loss-good", "0.5", "--seed", "5", "-q", measured})
                .status,
            0);
  const ProcessResult fit = tool({"stats", "--fit", measured});
  ASSERT_EQ(fit.status, 0);
  const ProcessResult json = tool({"stats", "--fit", "--json", measured});
  // The two leading spaces are the indent of a command line in the report. They keep the search
  // from matching the program's name elsewhere in the text.
  const std::string prefix = "  quarnel-pattern generate ";
  int commands = 0;
  for (std::size_t at = fit.out.find(prefix); at != std::string::npos;
       at = fit.out.find(prefix, at + 1)) {
    // Skips the indent and stops before the newline, which leaves the command as a user would copy
    // it. The JSON must hold the same text between quotes.
    const std::string line = fit.out.substr(at + 2, fit.out.find('\n', at) - at - 2);
    EXPECT_NE(json.out.find("\"command\": \"" + line + "\""), std::string::npos) << line;
    std::vector<std::string> words;
    // Splits at single spaces. For the last word find returns npos, which min turns into the end
    // of the line; begin then passes the size and the loop stops.
    for (std::size_t begin = 0; begin < line.size();) {
      const std::size_t end = std::min(line.find(' ', begin), line.size());
      words.push_back(line.substr(begin, end - begin));
      begin = end + 1;
    }
    // The printed command ends in a sample output name. It has to be the last word, because the
    // lines below replace that word with a path in the temporary directory.
    ASSERT_EQ(words.back(), "like.192");
    const std::string model = *(std::find(words.begin(), words.end(), "--model") + 1);
    SCOPED_TRACE(line);
    words.back() = dir.path("printed-" + model);
    // The seed goes in before the output path. Both runs need the same one, or equal parameters
    // would still give different bytes.
    words.insert(words.end() - 1, {"--seed", "7", "-q"});
    // The first word is the program's name, which tool() supplies itself.
    ASSERT_EQ(tool(std::vector<std::string>(words.begin() + 1, words.end())).status, 0);
    // No --frames here: the length comes from the measured pattern, whose 3000 frames make the
    // 6000 bytes expected below.
    const ProcessResult like = tool({"generate", "--like", measured, "--model", model, "--seed",
                                     "7", "-q", dir.path("like-" + model)});
    ASSERT_EQ(like.status, 0);
    // Checking the size first means that two empty files cannot pass as equal.
    EXPECT_EQ(dir.read("like-" + model).size(), 6000U);
    EXPECT_EQ(dir.read("like-" + model), dir.read("printed-" + model));
    ++commands;
  }
  // If the wording of the report changed, the loop might find no command and check nothing; the
  // count catches that.
  EXPECT_EQ(commands, 2) << fit.out;
}

TEST(QuarnelPatternGenerate, QuarnelAgreesWithStatsOnWhatGenerateWrites) {
  TempDir dir;
  const std::string pattern = dir.path("burst.192");
  ASSERT_EQ(tool({"generate", "--frames", "5000", "--rate", "3", "--model", "gilbert", "--burst",
                  "3", "--seed", "11", "-q", pattern})
                .status,
            0);
  const ProcessResult stats = tool({"stats", "--json", pattern});
  ASSERT_EQ(stats.status, 0);
  const std::size_t at = stats.out.find("\"erased\": ");
  ASSERT_NE(at, std::string::npos);
  // The searched key with its colon and space is 10 characters long, so the number starts at
  // offset 10. stoll stops at the comma after it.
  const long long erased = std::stoll(stats.out.substr(at + 10));
  // The bitstream has as many frames as the pattern, so each pattern word is used for one frame
  // and the two counts can be equal.
  const std::string in = dir.write("in.bit", make_bitstream(5000));
  const ProcessResult run = run_process(QUARNEL, {in, pattern, dir.path("out.bit")});
  EXPECT_EQ(run.status, 0);
  // The space and newline after the number are part of the match, so a count of 15 would not be
  // found in a line that says 150.
  EXPECT_NE(
      run.err.find("# Distorted frames ..................... : " + std::to_string(erased) + " \n"),
      std::string::npos)
      << run.err << stats.out;
  // Equal counts could still hide the wrong frames being hit, so the output is also compared byte
  // for byte with what the test support derives from the same pattern.
  EXPECT_EQ(dir.read("out.bit"), expected_output(make_bitstream(5000), dir.read("burst.192")));
}

TEST(QuarnelPatternUsage, EachMistakeExitsTwoWithItsOwnMessage) {
  struct Mistake {
    std::vector<std::string> args;
    std::string message;  // without the "quarnel-pattern COMMAND: " and the hint
  };
  // Builds the complete error line. The program name appears twice, since the hint has to point at
  // the help of the same subcommand.
  const auto usage_line = [](const std::string& program, const std::string& message) {
    return program + ": " + message + " (try '" + program + " --help')\n";
  };
  // Some rows sit right at a limit: 18446744073709551616 is 2^64, one past the largest seed; --p13
  // 60 and --p14 50 add up to 110 %; a lead-in of 5 and a lead-out of 6 exceed 10 frames by one.
  // Others pin which complaint comes first: "generate out" lacks both --frames and --rate, and
  // --frames is named. In the row with --fo and --f the first is a unique abbreviation of
  // --format, while the second fits three options.
  const std::vector<Mistake> mistakes = {
      {{}, "missing subcommand"},
      {{"frobnicate"}, "unknown subcommand 'frobnicate'"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"generate", "out"}, "--frames is required"},
      {{"generate", "--frames", "10", "out"}, "--rate is required"},
      {{"generate", "--frames", "ten", "--rate", "3", "out"},
       "--frames takes a whole number, not 'ten'"},
      {{"generate", "--frames", "10", "--rate", "101", "out"},
       "--rate takes a percentage from 0 to 100 with at most 9 decimals, not '101'"},
      {{"generate", "--frames", "10", "--rate", "3"},
       "expected one OUTPUT (a path, or - for standard output)"},
      {{"generate", "--frames", "10", "--rate", "3", "--model", "markov", "out"},
       "unknown model 'markov'; models are random, gilbert, exact, gilbert-elliott, markov4"},
      {{"generate", "--frames", "10", "--rate", "3", "--burst", "2", "out"},
       "--burst goes with --model gilbert only"},
      {{"generate", "--frames", "10", "--rate", "3", "--model", "gilbert", "out"},
       "--model gilbert needs --burst MEAN"},
      {{"generate", "--frames", "10", "--rate", "3", "--model", "gilbert", "--burst", "0.5", "out"},
       "--burst takes a mean burst length of at least 1, not '0.5'"},
      {{"generate", "--frames", "10", "--rate", "100", "--model", "gilbert", "--burst", "2", "out"},
       "a rate of 100 % leaves no received frame to end a burst; use --model random or exact"},
      {{"generate", "--frames", "10", "--rate", "3", "--lead-in", "11", "out"},
       "--lead-in is longer than --frames"},
      {{"generate", "--frames", "10", "--rate", "3", "--seed", "18446744073709551616", "out"},
       "--seed takes an unsigned 64-bit number, not '18446744073709551616'"},
      {{"generate", "--frames", "10", "--rate", "3", "--format", "wav", "out"},
       "unknown format 'wav'; formats are g192, g192-be, byte, compact, text"},
      {{"generate", "--rate", "3", "--frames"}, "--frames needs a value"},
      {{"generate", "--quiet=yes"}, "--quiet takes no value"},
      {{"generate", "--fo", "text", "--f", "3"},
       "ambiguous option '--f' (--frames, --frames-per-packet, --format)"},
      {{"stats", "--format", "wav", "p"},
       "unknown format 'wav'; formats are g192, g192-be, byte, compact, text, auto"},
      {{"stats", "--max-burst", "0", "p"},
       "--max-burst takes a whole number from 1 to 100000, not '0'"},
      {{"stats", "--frames=-1", "p"}, "--frames takes a whole number, not '-1'"},
      {{"stats"}, "expected one PATTERN (a path, or - for standard input)"},
      {{"check", "a", "b"}, "expected one PATTERN (a path, or - for standard input)"},
      {{"check", "-x", "a"}, "unknown option '-x'"},
      {{"convert", "--from", "g192", "a", "b"}, "--to is required"},
      {{"convert", "--from", "g192", "--to", "text", "a"},
       "expected INPUT and OUTPUT (paths, or - for standard input and output)"},
      {{"convert", "--frobs", "a", "b"}, "unknown option '--frobs'"},
      {{"generate", "--frames", "10", "--model", "gilbert-elliott", "out"},
       "--model gilbert-elliott needs --p PERCENT"},
      {{"generate", "--frames", "10", "--model", "gilbert-elliott", "--p", "5", "--rate", "3",
        "out"},
       "--rate goes with --model random, gilbert or exact; --model gilbert-elliott takes its own "
       "probabilities"},
      {{"generate", "--frames", "10", "--model", "gilbert-elliott", "--p", "5", "--r", "0", "out"},
       "--r 0 traps the chain in the bad state: once it gets there, it never leaves"},
      {{"generate", "--frames", "10", "--rate", "3", "--p", "5", "out"},
       "--p goes with --model gilbert-elliott only"},
      {{"generate", "--frames", "10", "--model", "markov4", "--p13", "3", "out"},
       "--model markov4 needs --p13 and --p31"},
      {{"generate", "--frames", "10", "--model", "markov4", "--p13", "60", "--p14", "50", "--p31",
        "10", "out"},
       "--p13 and --p14 add up to more than 100 %: they leave state 1 (received within a gap) on "
       "one frame"},
      {{"generate", "--frames", "10", "--model", "markov4", "--p13", "3", "--p31", "0", "out"},
       "the chain is trapped: once in state 3 (erased within a burst) it never returns to state 1 "
       "(received within a gap); give --p31 (and --p23 with --p32) above 0"},
      {{"generate", "--frames", "10", "--model", "markov4", "--p13", "3", "--p31", "10", "--p32",
        "5", "out"},
       "the chain is trapped: once in state 2 (received within a burst) it never returns to state "
       "1 "
       "(received within a gap); give --p31 (and --p23 with --p32) above 0"},
      {{"generate", "--model", "exact", "--like", "p", "out"},
       "--like fits --model gilbert or markov4"},
      {{"generate", "--frames", "10", "--rate", "3", "--frames-per-packet", "0", "out"},
       "--frames-per-packet takes a whole number from 1 to 1000, not '0'"},
      {{"generate", "--frames", "10", "--rate", "3", "--lead-in", "5", "--lead-out", "6", "out"},
       "--lead-in and --lead-out together are longer than --frames"},
  };
  for (const Mistake& m : mistakes) {
    // Mistakes made before a subcommand is recognised are reported under the bare program name. A
    // new row with another unknown subcommand or leading option has to be added to this condition.
    // The test for empty comes first because the first row has no args[0].
    const bool of_a_subcommand =
        !m.args.empty() && m.args[0] != "frobnicate" && m.args[0] != "--bogus";
    SCOPED_TRACE(m.message);
    const ProcessResult r = tool(m.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The whole error stream is compared, so a second message after the first would fail the test.
    EXPECT_EQ(r.err,
              usage_line(of_a_subcommand ? "quarnel-pattern " + m.args[0] : "quarnel-pattern",
                         m.message));
  }
}

// getopt_long's forms: --name=value, unique abbreviations, options after
// the operand, bundled short options.
TEST(QuarnelPatternUsage, OptionsTakeEveryGnuForm) {
  // This is the first line of the first golden pattern above: with the same rate and default seed,
  // 80 frames are the beginning of the 160. A change of the random model alters both places.
  const std::string expected =
      "X......................X......X.......X...X.........X.X........X.......XX....X..\n";
  // The second row shortens --rate, --format and --quiet, and puts the last of them after the
  // output operand.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"generate", "--frames=80", "--rate=10", "--format=text", "-q", "-"},
           {"generate", "--frames", "80", "--ra", "10", "--fo", "text", "-", "--qu"}}) {
    const ProcessResult r = tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
  }
  // Both letters must be taken from one argument. Help also wins over the missing --frames, which
  // would otherwise be a usage error with status 2.
  const ProcessResult bundled = tool({"generate", "-qh"});
  EXPECT_EQ(bundled.status, 0);
  EXPECT_EQ(bundled.out.substr(0, 31), "Usage: quarnel-pattern generate");
}

TEST(QuarnelPatternUsage, GilbertBoundsAreExact) {
  // A gilbert chain enters a burst with a probability of at most 1, so the mean burst length
  // cannot be below rate / (100 - rate). These pairs lie exactly on that bound, as 90 / 10 = 9 and
  // 99.99 / 0.01 = 9999, and must be accepted. A bound rounded upwards, however slightly, would
  // refuse them.
  for (const auto& [rate, burst] : std::vector<std::pair<std::string, std::string>>{
           {"90", "9"}, {"80", "4"}, {"99.99", "9999"}}) {
    SCOPED_TRACE(rate);
    const ProcessResult r = tool({"generate", "--frames", "10", "--rate", rate, "--model",
                                  "gilbert", "--burst", burst, "-q", "/dev/null"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
  struct Refusal {
    std::string rate, burst, bound;
  };
  // Each burst lies below its bound, in the second case by one part in ten million. For a rate of
  // 70 the bound is 70 / 30, which the message gives as the reduced fraction 7/3 and not as a
  // rounded decimal.
  for (const Refusal& c : {Refusal{"80", "2", "4"}, Refusal{"99.99999", "9999998", "9999999"},
                           Refusal{"70", "2", "7/3"}}) {
    const ProcessResult r = tool({"generate", "--frames", "10", "--rate", c.rate, "--model",
                                  "gilbert", "--burst", c.burst, "x"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quarnel-pattern generate: at a rate of " + c.rate +
                         " % the mean burst length must be at least " + c.bound + ", so --burst " +
                         c.burst + " is too short (try 'quarnel-pattern generate --help')\n");
  }
}

TEST(QuarnelPatternUsage, HelpAndVersionGoToStandardOutput) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"generate", "--help"},
                                             {"stats", "--help"},
                                             {"check", "--help"},
                                             {"convert", "--help"},
                                             {"rtp", "--help"},
                                             {"plot", "--help"}}) {
    const ProcessResult r = tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 22), "Usage: quarnel-pattern");
    EXPECT_EQ(r.err, "");
  }
  for (const char* option : {"--version", "-V"}) {
    // The version macro has to be a string literal, because it is joined to its neighbours by the
    // preprocessor's rule for adjacent literals.
    EXPECT_EQ(tool({option}).out, "quarnel-pattern " QUARNEL_VERSION "\n");
  }
  // help SUBCOMMAND is SUBCOMMAND --help.
  EXPECT_EQ(tool({"help", "convert"}).out, tool({"convert", "--help"}).out);
  const ProcessResult listing = tool({"help"});
  // The newline, the indent and the space after the name tie the match to the start of a row in
  // the listing, so a mention of the command inside a sentence does not count.
  for (const char* command : {"generate", "stats", "check", "convert", "rtp", "plot"}) {
    EXPECT_NE(listing.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
  }
}

TEST(QuarnelPatternCheck, AcceptsWhatQuarnelAccepts) {
  TempDir dir;
  const ProcessResult ok =
      tool({"check", dir.write("p.192", pattern_bytes({GOOD, ERASED, GOOD, GOOD}))});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out,
            dir.path("p.192") + ": valid g192 pattern: 4 frames, 1 erased, rate 25.000000 %\n");
  EXPECT_EQ(ok.err, "");

  // One whole word and half of another: the pattern is still usable, so the status stays 0 and the
  // leftover byte only earns a warning.
  const ProcessResult odd = tool({"check", dir.write("odd.192", pattern_bytes({GOOD}) + "\x21")});
  EXPECT_EQ(odd.status, 0);
  EXPECT_EQ(odd.err, "quarnel-pattern: warning: " + dir.path("odd.192") +
                         ": odd trailing byte after frame 1; quarnel ignores it\n");

  // quarnel stops on a pattern without a whole word, so check refuses it.
  for (const Bytes& bytes : {Bytes(""), Bytes("\x21")}) {
    // The two inputs are an empty file and a lone byte, neither of which holds a full 16-bit word.
    // The message is searched for and not compared whole, which leaves room for other text beside
    // it.
    const ProcessResult empty = tool({"check", dir.write("empty.192", bytes)});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "");
    EXPECT_NE(empty.err.find("quarnel-pattern: " + dir.path("empty.192") +
                             ": no frames; quarnel stops with \"Error: Error pattern file read "
                             "failure\" on any bitstream that has a frame\n"),
              std::string::npos)
        << empty.err;
  }
}

TEST(QuarnelPatternCheck, ExplainsARefusedPatternAndTheFixWorks) {
  TempDir dir;
  // Three words with the high byte first: 0x6B21, 0x6B21 and 0x6B20. Read low byte first, the
  // initial pair 6B 21 becomes 0x216B, the invalid word named in the message.
  const std::string be = dir.write("be.192", Bytes("\x6B\x21\x6B\x21\x6B\x20", 6));
  const ProcessResult r = tool({"check", be});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "quarnel-pattern: " + be +
                       ": frame 1: invalid g192 word 0x216B; quarnel stops there with \"invalid "
                       "pattern file\"\n"
                       "likely cause: the words are stored most-significant byte first (g192-be); "
                       "fix: quarnel-pattern convert --from g192-be --to g192 " +
                       be + " " + dir.path("be-g192.192") + "\n");
  // Runs the very command that the message proposed, with the same output name. The result must
  // then pass check and hold the frames in the right byte order.
  ASSERT_EQ(
      tool({"convert", "--from", "g192-be", "--to", "g192", be, dir.path("be-g192.192")}).status,
      0);
  EXPECT_EQ(tool({"check", dir.path("be-g192.192")}).status, 0);
  EXPECT_EQ(dir.read("be-g192.192"), pattern_bytes({GOOD, GOOD, ERASED}));

  // stats reads g192 by default and diagnoses in the same way, from a pipe too.
  ProcessOptions piped;
  // Three frames of one byte each. Taken as g192, the first two bytes form 0x2121, which is not a
  // valid word, and the tool recognises the byte form. Standard input has no name and cannot be
  // read again, so the advice is to save it first and uses FILE in the command.
  piped.stdin_data = Bytes("\x21\x21\x20", 3);
  const ProcessResult stats = tool({"stats", "-"}, piped);
  EXPECT_EQ(stats.status, 1);
  EXPECT_EQ(stats.out, "");
  EXPECT_NE(
      stats.err.find("(byte); fix: save the pattern to a file first, then run: quarnel-pattern "
                     "convert --from byte --to g192 FILE FILE-g192.192\n"),
      std::string::npos)
      << stats.err;
}

TEST(QuarnelPatternStats, PrintsTheTable) {
  TempDir dir;
  // The same pattern and expected texts stand in tests/quarnel_pattern_stats_test.cpp, so a
  // deliberate change of the table or the JSON has to be made in both places.
  const std::string p = dir.write("p.txt", "..XX...X.XXX..\n");
  const ProcessResult r = tool({"stats", "--format", "text", "--max-burst", "2", p});
  EXPECT_EQ(r.status, 0);
  // In the VoIP part the received runs of 3 and 1 frames are shorter than gmin 16 and do not split
  // the burst. It reaches from the first X to the last, 10 frames with 6 erased, which is 60 %.
  // The 2 frames at either end are the gaps.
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
  const ProcessResult json = tool({"stats", "--format", "text", "--json", "--max-burst", "1", p});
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
  const ProcessResult none = tool({"stats", "--json", "/dev/null"});
  EXPECT_NE(none.out.find("\"mean_burst_length\": null"), std::string::npos);
}

TEST(QuarnelPatternConvert, RoundTripsThroughEveryForm) {
  TempDir dir;
  const std::string g192 = dir.path("a.192");
  ASSERT_EQ(tool({"generate", "--frames", "4000", "--rate", "20", "--model", "gilbert", "--burst",
                  "3", "-q", g192})
                .status,
            0);
  // The g192 form is in the list as well, so a conversion that changes nothing must also reproduce
  // its input.
  for (const char* form : {"g192-be", "byte", "compact", "text", "g192"}) {
    SCOPED_TRACE(form);
    const std::string middle = dir.path(std::string("b.") + form);
    const std::string back = dir.path("c.192");
    // The way out goes from file to file and the way back through standard input and output, so
    // one round trip exercises both kinds of stream.
    ASSERT_EQ(tool({"convert", "--from", "g192", "--to", form, g192, middle}).status, 0);
    ProcessOptions piped;
    piped.stdin_data = dir.read(std::string("b.") + form);
    const ProcessResult r = tool({"convert", "--from", form, "--to", "g192", "-", "-"}, piped);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, dir.read("a.192"));
  }
}

// Both paths appear as they were given on the command line, the output first, even when they are
// different names for one file.
std::string clash_message(const std::string& output, const std::string& input) {
  return "quarnel-pattern: " + output + " is the same file as " + input +
         "; refusing to overwrite it\n";
}

TEST(QuarnelPatternConvert, FailuresAreNamedAndNeverSuccess) {
  TempDir dir;
  // Line breaks do not count as frames: the first line holds frames 1 to 3, so the question mark
  // on the second line is frame 5.
  const std::string p = dir.write("p.txt", "..X\n.?X\n");
  const ProcessResult invalid =
      tool({"convert", "--from", "text", "--to", "g192", p, dir.path("o")});
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(invalid.err,
            "quarnel-pattern: " + p + ": frame 5: invalid text character '?' (0x3F)\n");

  const ProcessResult missing =
      tool({"convert", "--from", "text", "--to", "g192", dir.path("nope"), dir.path("o")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "quarnel-pattern: " + dir.path("nope") + ": No such file or directory\n");

  // /dev/full can be opened, but writes to it fail with ENOSPC. Three frames may sit in a buffer
  // until the final flush, so the tool must check that step too or it would report success.
  const ProcessResult full =
      tool({"convert", "--from", "text", "--to", "g192", dir.write("ok", "..X"), "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "quarnel-pattern: /dev/full: No space left on device\n");

  // Without -q a successful run would print its summary. Here the error has to stand alone, so the
  // summary must not come out before the write is known to have worked.
  const ProcessResult gen = tool({"generate", "--frames", "10", "--rate", "3", "/dev/full"});
  EXPECT_EQ(gen.status, 1);
  EXPECT_EQ(gen.err, "quarnel-pattern: /dev/full: No space left on device\n");

  // Both links reach the same file under another name, which a comparison of path strings would
  // miss.
  ASSERT_EQ(::link(p.c_str(), dir.path("hard.txt").c_str()), 0);
  ASSERT_EQ(::symlink(p.c_str(), dir.path("soft.txt").c_str()), 0);
  for (const std::string& output : {p, dir.path("hard.txt"), dir.path("soft.txt")}) {
    // The input still has its invalid character, yet the clash is what gets reported, so it must
    // be found before the text is judged. It must also come before the output is opened for
    // writing, since truncating it would destroy the input; the read below checks this.
    const ProcessResult same = tool({"convert", "--from", "text", "--to", "text", p, output});
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, clash_message(output, p));
    EXPECT_EQ(dir.read("p.txt"), "..X\n.?X\n");
  }
}

TEST(QuarnelPatternFaults, UnusableFilesAreNamedWithTheSystemReason) {
  TempDir dir;
  // An empty name yields the temporary directory itself, which serves as an existing path that is
  // not a regular file.
  const std::string folder = dir.path("");
  // The parent directory is never created, so opening this path for writing fails with the
  // system's "No such file or directory".
  const std::string missing = dir.path("missing/p.192");
  const std::string good = dir.write("p.txt", "..X");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The directory is tried as an output of generate and convert and as an input of convert, stats
  // and check, because opening a directory for reading can succeed and the error then shows up at
  // the first read.
  const std::vector<Case> cases = {
      {{"generate", "--frames", "9", "--rate", "3", missing},
       missing + ": No such file or directory"},
      {{"generate", "--frames", "9", "--rate", "3", folder}, folder + ": Is a directory"},
      {{"convert", "--from", "text", "--to", "g192", good, folder}, folder + ": Is a directory"},
      {{"convert", "--from", "text", "--to", "g192", folder, dir.path("o")},
       folder + ": Is a directory"},
      {{"stats", "--format", "byte", folder}, folder + ": Is a directory"},
      {{"check", folder}, folder + ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const ProcessResult r = tool(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarnel-pattern: " + c.err + "\n");
  }
  // The input of the failed conversion must come through unchanged.
  EXPECT_EQ(dir.read("p.txt"), "..X");
}

TEST(QuarnelPatternFaults, AClosedOutputPipeIsAFailure) {
  TempDir dir;
  const std::string pattern = dir.write("p.192", pattern_bytes({GOOD, ERASED}));
  ProcessOptions closed;
  // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process
  // silently. The tool must survive the signal and see the error from the write in order to exit
  // with 1 and name the reason.
  closed.stdout_reader_closed = true;
  // The 100000 frames take 200000 bytes as g192, far more than the other commands write. Short
  // output may reach the pipe only at the last flush, so the failure has to be noticed there as
  // well as in the middle of writing.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"generate", "--frames", "100000", "--rate", "3", "-q", "-"},
           {"convert", "--from", "g192", "--to", "text", pattern, "-"},
           {"stats", pattern},
           {"check", pattern},
           {"--version"}}) {
    SCOPED_TRACE(args[0]);
    const ProcessResult r = tool(args, closed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quarnel-pattern: standard output: Broken pipe\n");
  }
}

}  // namespace
}  // namespace quarnel::test

// quarnel-pattern's command line and files as a script sees them: usage errors,
// the GNU option forms, help and version, and unusable files and pipes.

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

// Runs the quarnel-pattern program with made-up command lines and compares its exit status,
// standard output and standard error with fixed text. Mistakes in the arguments go through
// expect_usage_errors as tables of argument lists and messages, one table per subcommand; the
// other tests call pattern_tool and look at the ProcessResult themselves. Status 2 stands for a
// usage error and 1 for a file or pipe that fails. The messages are compared word for word, so
// rewording one in the program means changing it here too. The tests share no state: those that
// need files make their own TempDir.
TEST(QuarnelPatternUsage, EachMistakeExitsTwoWithItsOwnMessage) {
  // These command lines fail before a subcommand is settled. A name that does not exist gets the
  // same message whether it stands alone or follows help.
  expect_usage_errors("", {
                              {{}, "missing subcommand"},
                              {{"frobnicate"}, "unknown subcommand 'frobnicate'"},
                              {{"--bogus"}, "unknown option '--bogus'"},
                              {{"help", "nosuch"}, "unknown subcommand 'nosuch'"},
                          });
  // Number limits are probed just outside their range: 101 %, a lead-in of 11 in 10 frames, a seed
  // of 2^64, one more than 64 bits hold. Lead-in 5 and lead-out 6 each fit in 10 frames, but their
  // sum, 11, does not. A name spelled out in full wins over longer ones that begin with it, so --p
  // and --r work beside --p13 and --rate, while --f, which is no option itself, is ambiguous. The
  // duration 18446744073709551.615 passes as a value and fails only once divided into frames of
  // 0.000000001 ms: about 1.8e28 of them.
  expect_usage_errors(
      "generate",
      {
          {{"out"}, "--frames or --duration is required"},
          {{"--frames", "10", "out"}, "--rate is required"},
          {{"--frames", "ten", "--rate", "3", "out"}, "--frames takes a whole number, not 'ten'"},
          {{"--frames", "10", "--rate", "101", "out"},
           "--rate takes a percentage from 0 to 100 with at most 9 decimals, not '101'"},
          {{"--frames", "10", "--rate", "3"},
           "expected one OUTPUT (a path, or - for standard output)"},
          {{"--frames", "10", "--rate", "3", "--model", "markov", "out"},
           "unknown model 'markov'; models are random, gilbert, exact, gilbert-elliott, markov4"},
          {{"--frames", "10", "--rate", "3", "--burst", "2", "out"},
           "--burst goes with --model gilbert only"},
          {{"--frames", "10", "--rate", "3", "--model", "gilbert", "out"},
           "--model gilbert needs --burst MEAN"},
          {{"--frames", "10", "--rate", "3", "--model", "gilbert", "--burst", "0.5", "out"},
           "--burst takes a mean burst length from 1 to 18446744073709551615, not '0.5'"},
          {{"--frames", "10", "--rate", "3", "--model", "gilbert", "--burst", "2e19", "out"},
           "--burst takes a mean burst length from 1 to 18446744073709551615, not '2e19'"},
          {{"--frames", "10", "--rate", "100", "--model", "gilbert", "--burst", "2", "out"},
           "a rate of 100 % leaves no received frame to end a burst; use --model random or exact"},
          {{"--frames", "10", "--rate", "3", "--lead-in", "11", "out"},
           "--lead-in is longer than --frames"},
          {{"--frames", "10", "--rate", "3", "--seed", "18446744073709551616", "out"},
           "--seed takes an unsigned 64-bit number, not '18446744073709551616'"},
          {{"--frames", "10", "--rate", "3", "--format", "wav", "out"},
           "unknown format 'wav'; formats are g192, g192-be, byte, compact, text"},
          {{"--rate", "3", "--frames"}, "--frames needs a value"},
          {{"--quiet=yes"}, "--quiet takes no value"},
          {{"--help=yes"}, "--help takes no value"},
          {{"--fo", "text", "--f", "3"},
           "ambiguous option '--f' (--frames, --frame-ms, --frames-per-packet, --format)"},
          {{"--f=3", "out"},
           "ambiguous option '--f' (--frames, --frame-ms, --frames-per-packet, --format)"},
          {{"--frames", "10", "--model", "gilbert-elliott", "out"},
           "--model gilbert-elliott needs --p PERCENT"},
          {{"--frames", "10", "--model", "gilbert-elliott", "--p", "5", "--rate", "3", "out"},
           "--rate goes with --model random, gilbert or exact; --model gilbert-elliott takes its "
           "own "
           "probabilities"},
          {{"--frames", "10", "--model", "gilbert-elliott", "--p", "5", "--r", "0", "out"},
           "--r 0 traps the chain in the bad state: once it gets there, it never leaves"},
          {{"--frames", "10", "--rate", "3", "--p", "5", "out"},
           "--p goes with --model gilbert-elliott only"},
          {{"--frames", "10", "--model", "markov4", "--p31", "3", "out"},
           "--model markov4 needs --p13"},
          {{"--frames", "10", "--model", "markov4", "--p13", "3", "--p32", "3", "out"},
           "--p32 needs --p31: the default, 100 - p13, leaves state 3 no room for it"},
          {{"--frames", "10", "--model", "markov4", "--p13", "60", "--p14", "50", "--p31", "10",
            "out"},
           "--p13 and --p14 add up to more than 100 %: they leave state 1 (received within a gap) "
           "on "
           "one frame"},
          {{"--frames", "10", "--model", "markov4", "--p13", "3", "--p31", "0", "out"},
           "the chain is trapped: once in state 3 (erased within a burst) it never returns to "
           "state 1 "
           "(received within a gap); give --p31 (and --p23 with --p32) above 0"},
          {{"--frames", "10", "--model", "markov4", "--p13", "3", "--p31", "10", "--p32", "5",
            "--p23", "0", "out"},
           "the chain is trapped: once in state 2 (received within a burst) it never returns to "
           "state "
           "1 "
           "(received within a gap); give --p31 (and --p23 with --p32) above 0"},
          {{"--frames", "10", "--duration", "1", "--rate", "3", "out"},
           "--frames and --duration both give the length; give one"},
          {{"--frames", "10", "--frame-ms", "10", "--rate", "3", "out"},
           "--frame-ms goes with --duration"},
          {{"--duration", "1s", "--rate", "3", "out"},
           "--duration takes a duration in seconds, not '1s'"},
          {{"--duration", "1", "--frame-ms", "0", "--rate", "3", "out"},
           "--frame-ms takes a duration in milliseconds above 0, not '0'"},
          {{"--duration", "1e20", "--frame-ms", "0.001", "--rate", "3", "out"},
           "--duration takes a duration in seconds, not '1e20'"},
          {{"--duration", "18446744073709551.615", "--frame-ms", "0.000000001", "--rate", "3",
            "out"},
           "--duration makes more frames than a pattern can hold"},
          {{"--frames", "10", "--rate", "3", "--frames-per-packet", "0", "out"},
           "--frames-per-packet takes a whole number from 1 to 1000, not '0'"},
          {{"--frames", "10", "--rate", "3", "--lead-in", "5", "--lead-out", "6", "out"},
           "--lead-in and --lead-out together are longer than --frames"},
      });
  // The zeros lie one below the lowest value allowed, and -1 is refused as not being a whole
  // number at all. The empty list shows that stats insists on its operand even with no options
  // given.
  expect_usage_errors(
      "stats",
      {
          {{"--format", "wav", "p"},
           "unknown format 'wav'; formats are g192, g192-be, byte, compact, text"},
          // g192 is read as quarnel reads it and diagnosed: there is no
          // other automatic form.
          {{"--format", "auto", "p"},
           "unknown format 'auto'; formats are g192, g192-be, byte, compact, text"},
          {{"--max-burst", "0", "p"}, "--max-burst takes a whole number from 1 to 100000, not '0'"},
          {{"--frames=-1", "p"}, "--frames takes a whole number, not '-1'"},
          {{"--frame-ms", "0", "p"},
           "--frame-ms takes a duration in milliseconds above 0, not '0'"},
          {{"--gmin", "0", "p"}, "--gmin takes a whole number of frames, at least 1, not '0'"},
          {{}, "expected one PATTERN (a path, or - for standard input)"},
      });
  // PATTERN is a single operand: two are refused with the same words stats uses for none. An
  // unknown short option is named with its one dash.
  expect_usage_errors("check",
                      {
                          {{"a", "b"}, "expected one PATTERN (a path, or - for standard input)"},
                          {{"-x", "a"}, "unknown option '-x'"},
                      });
  // The first row has both operands and still fails, for want of --to. The last row lacks --from
  // and --to as well, yet the unknown option is what gets reported: options are parsed before the
  // required ones are checked for.
  expect_usage_errors("convert",
                      {
                          {{"--from", "g192", "a", "b"}, "--to is required"},
                          {{"--from", "g192", "--to", "text", "a"},
                           "expected INPUT and OUTPUT (paths, or - for standard input and output)"},
                          {{"--frobs", "a", "b"}, "unknown option '--frobs'"},
                      });
}

// getopt_long's forms: --name=value, unique abbreviations, options after
// the operand, bundled short options.
// The first mistake on the line is the one reported, whichever it is.
TEST(QuarnelPatternUsage, TheFirstOfTwoMistakesIsReported) {
  // The first four rows are two pairs of mistakes, each pair given in both orders, so a fixed
  // order of checking inside the program would fail one row of a pair. An example: 'ten' and 101
  // are both bad, and whichever comes first is named. The last row has valid options and one
  // operand too many.
  expect_usage_errors(
      "generate",
      {
          {{"--frames", "ten", "--rate", "101", "out"}, "--frames takes a whole number, not 'ten'"},
          {{"--rate", "101", "--frames", "ten", "out"},
           "--rate takes a percentage from 0 to 100 with at most 9 decimals, "
           "not '101'"},
          {{"--frames", "ten", "--bogus", "out"}, "--frames takes a whole number, not 'ten'"},
          {{"--bogus", "--frames", "ten", "out"}, "unknown option '--bogus'"},
          {{"--frames", "10", "out", "extra"},
           "expected one OUTPUT (a path, or - for standard output)"},
      });
}

// Different spellings of one generate call must give the same bytes, which shows that each form
// reached the same option with the same value.
TEST(QuarnelPatternUsage, OptionsTakeEveryGnuForm) {
  // 80 frames as text, X for an erased one. No --seed is given, so this string also pins the
  // default seed and the random model's sequence of draws. It holds 11 erasures rather than 8, as
  // the model draws each frame by chance and does not aim for exactly 10 %.
  const std::string expected =
      "X......................X......X.......X...X.........X.X........X.......XX....X..\n";
  // The first list joins values with = and puts the operand last. The second uses separate values
  // and abbreviations, and has --qu after the operand. --ra is the shortest short form of --rate,
  // because --r is an option of its own, and --fo is the shortest for --format, because --frames
  // shares its --f.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"generate", "--frames=80", "--rate=10", "--format=text", "-q", "-"},
           {"generate", "--frames", "80", "--ra", "10", "--fo", "text", "-", "--qu"}}) {
    const ProcessResult r = pattern_tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
    // Standard error is empty only because both lists ask for quiet, as -q and as --qu.
    EXPECT_EQ(r.err, "");
  }
  // -qh is -q and -h in one word. Help has to win over the checks for required options, since
  // neither --frames nor --rate nor an OUTPUT is given here.
  const ProcessResult bundled = pattern_tool({"generate", "-qh"});
  EXPECT_EQ(bundled.status, 0);
  // 31 is the length of the expected text, so only the start of the help is compared and the rest
  // may change freely.
  EXPECT_EQ(bundled.out.substr(0, 31), "Usage: quarnel-pattern generate");
}

// A mean burst B at a rate of R % needs a chance of R / ((100 - R) * B) to start a burst after a
// received frame. That chance cannot pass 1, so B must be at least R / (100 - R), and never below
// one frame.
TEST(QuarnelPatternUsage, GilbertBoundsAreExact) {
  // The first three pairs sit right on the bound and must be accepted: 90 / 10 = 9, 80 / 20 = 4,
  // 99.99 / 0.01 = 9999. Since 99.99 has no exact binary value, the third is sensitive to
  // rounding. At 3 % the formula gives about 0.03, so the floor of one frame applies.
  for (const auto& [rate, burst] : std::vector<std::pair<std::string, std::string>>{
           {"90", "9"}, {"80", "4"}, {"99.99", "9999"}, {"3", "1"}}) {
    SCOPED_TRACE(rate);
    const ProcessResult r = pattern_tool({"generate", "--frames", "10", "--rate", rate, "--model",
                                          "gilbert", "--burst", burst, "-q", "/dev/null"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
  // The bound is kept as text because the message prints it exactly, as a fraction when it is not
  // whole.
  struct Refusal {
    std::string rate, burst, bound;
  };
  // 99.99999 / 0.00001 is 9999999, so a burst of 9999998 is too short by a single frame. 70 / 30
  // reduces to 7/3, about 2.33, which 2 does not reach.
  for (const Refusal& c : {Refusal{"80", "2", "4"}, Refusal{"99.99999", "9999998", "9999999"},
                           Refusal{"70", "2", "7/3"}}) {
    const ProcessResult r = pattern_tool({"generate", "--frames", "10", "--rate", c.rate, "--model",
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
    // args[0] needs no check for an empty list, as all the lists above have at least one word.
    if (args[0] == "rtp" && !QUARNEL_RTP) {
      continue;  // built without libpcap
    }
    const ProcessResult r = pattern_tool(args);
    EXPECT_EQ(r.status, 0);
    // These 22 characters are the part that the general help and the subcommands' help have in
    // common.
    EXPECT_EQ(r.out.substr(0, 22), "Usage: quarnel-pattern");
    EXPECT_EQ(r.err, "");
  }
  for (const char* option : {"--version", "-V"}) {
    // The version is joined to its neighbours by the preprocessor, so QUARNEL_VERSION has to be
    // defined as a quoted string.
    EXPECT_EQ(pattern_tool({option}).out, "quarnel-pattern " QUARNEL_VERSION "\n");
  }
  // help SUBCOMMAND is SUBCOMMAND --help.
  EXPECT_EQ(pattern_tool({"help", "convert"}).out, pattern_tool({"convert", "--help"}).out);
  const ProcessResult listing = pattern_tool({"help"});
  for (const char* command : {"generate", "stats", "check", "convert", "rtp", "plot"}) {
    // The line break and two spaces before the name, and the space after it, tie the match to an
    // entry of the listing, so a word such as check in running text does not count. There is no
    // exception for rtp here: it must be listed even in a build that cannot run it.
    EXPECT_NE(listing.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
  }
}

// The option lines as the table makes them: each value's name, the help
// wrapped under its column with the choices and the default after it, and
// an option too long for the column on a line of its own.
TEST(QuarnelPatternUsage, HelpShowsEachOptionOfTheTable) {
  if (!QUARNEL_RTP) {
    GTEST_SKIP() << "quarnel-pattern rtp is not built (no libpcap)";
  }
  const ProcessResult r = pattern_tool({"rtp", "--help"});
  const std::size_t options = r.out.find("\n  --list ");
  ASSERT_NE(options, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(options + 1),
            "  --list              list the RTP streams instead, most packets first\n"
            "  --json              with --list: a JSON array; with --jitter-buffer: its\n"
            "                      figures, one JSON object on standard output\n"
            "  --port N            only streams with N as their source or destination port\n"
            "  --ssrc X            the stream with SSRC X (hex as 0x..., or decimal);\n"
            "                      default: the one with most packets\n"
            "  --payload P         generic, or amr (octet-aligned), amr-be\n"
            "                      (bandwidth-efficient) or amr-auto (the layout each packet\n"
            "                      fits): frames from each packet's table of contents (RFC\n"
            "                      4867), erased where Q is 0; or opus (RFC 7587): one word a\n"
            "                      packet, as quarnel gives an Ogg Opus file; by default as\n"
            "                      the call's SDP says, else generic (generic, amr, amr-be,\n"
            "                      amr-auto, opus)\n"
            "  --frames-per-packet N\n"
            "                      frames in every packet of a generic payload (default: as\n"
            "                      its timestamps step)\n"
            "  --clock-rate HZ     the RTP timestamp clock (default 8000, 16000 for AMR-WB,\n"
            "                      48000 for Opus)\n"
            "  --frame-ms MS       frame duration in milliseconds (default 20)\n"
            "  --playout-delay MS  a fixed playout delay: a packet that arrives more than MS\n"
            "                      after it is due is late, and erased (default: none)\n"
            "  --jitter-buffer KIND\n"
            "                      the receiver's jitter buffer: fixed:MS (as\n"
            "                      --playout-delay), adaptive[:ALPHA,BETA],\n"
            "                      quantile:P[,WINDOW] or bounded:LOSS (the offline bound);\n"
            "                      late packets are erased (default: none)\n"
            "  --adapt-every S     an adaptive or quantile buffer of a stream without\n"
            "                      silences adapts every S seconds of media time (default 1)\n"
            "  --delay-trace FILE  write each packet's network and playout delay to FILE, as\n"
            "                      CSV\n"
            "  --frames N          pad with received frames, or cut, to N frames\n"
            "  --sdp FILE          the call's SDP (or a SIP message holding it), for a\n"
            "                      capture without its SIP\n"
            "  --format F          the form of OUTPUT (g192, g192-be, byte, compact, text;\n"
            "                      default g192)\n"
            "  -q, --quiet         no report line on standard error\n"
            "  -h, --help          this help\n");
}

// Failures to open or use a file must exit with 1, print nothing on standard output, and name the
// path exactly as it was given, followed by the system's own words for the error.
TEST(QuarnelPatternFaults, UnusableFilesAreNamedWithTheSystemReason) {
  TempDir dir;
  const std::string folder = dir.path("");
  const std::string missing = dir.path("missing/p.192");
  // A readable input, so that the convert case using it can fail only on its output.
  const std::string good = dir.write("p.txt", "..X");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The same folder is used as an output and as an input, because reading and writing meet the
  // error in different calls. The table only builds path strings; the link named loop is created
  // after it and before the first run.
  const std::vector<Case> cases = {
      {{"generate", "--frames", "9", "--rate", "3", missing},
       missing + ": No such file or directory"},
      {{"generate", "--frames", "9", "--rate", "3", folder}, folder + ": Is a directory"},
      {{"convert", "--from", "text", "--to", "g192", good, folder}, folder + ": Is a directory"},
      {{"convert", "--from", "text", "--to", "g192", folder, dir.path("o")},
       folder + ": Is a directory"},
      {{"stats", "--format", "byte", folder}, folder + ": Is a directory"},
      {{"check", folder}, folder + ": Is a directory"},
      {{"generate", "--frames", "9", "--rate", "3", dir.path("loop")},
       dir.path("loop") + ": Too many levels of symbolic links"},
  };
  // The link's target is its own name, looked up in its own directory, so following it never ends
  // and the system gives up with ELOOP.
  ASSERT_EQ(::symlink("loop", dir.path("loop").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const ProcessResult r = pattern_tool(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarnel-pattern: " + c.err + "\n");
  }
  // The input of the convert that failed must still hold what was written to it.
  EXPECT_EQ(dir.read("p.txt"), "..X");
}

// Writing to a pipe nobody reads normally kills a process with SIGPIPE. Status 1 and a message
// mean that the program lives on, sees the write fail and reports it.
TEST(QuarnelPatternFaults, AClosedOutputPipeIsAFailure) {
  TempDir dir;
  const std::string pattern = dir.write("p.192", pattern_bytes({GOOD, ERASED}));
  ProcessOptions closed;
  closed.stdout_reader_closed = true;
  // The outputs here are short, so a buffered write may fail only when it is flushed at the end. A
  // program that did not check that last flush would exit with 0, and --version, a single line, is
  // held to the same rule.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"convert", "--from", "g192", "--to", "text", pattern, "-"},
           {"stats", pattern},
           {"check", pattern},
           {"--version"}}) {
    SCOPED_TRACE(args[0]);
    const ProcessResult r = pattern_tool(args, closed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quarnel-pattern: standard output: Broken pipe\n");
  }
}

}  // namespace
}  // namespace quarnel::test

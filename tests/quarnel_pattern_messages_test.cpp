// quarnel-pattern's messages and figures say what is so: standard input by
// its name, one wording for each warning, no figure rounded to 0, and a
// diagnosis whose fix runs as printed.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#if QUARNEL_RTP
#include "support/capture_builder.h"
#endif
#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

// Sets just the bytes the tool reads from standard input and leaves the other options at their
// defaults. The tests pair it with a "-" argument, which makes the tool read them.
ProcessOptions fed(const Bytes& bytes) {
  ProcessOptions options;
  options.stdin_data = bytes;
  return options;
}

// The value of "key": in a JSON object, as printed.
std::string json_value(const std::string& json, const std::string& key) {
  // The search text includes the quotes, the colon and exactly one space, so it depends on how the
  // tool spaces its JSON. The first match wins, also when the key sits in a nested object.
  const std::size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) {
    return "<missing>";
  }
  // The 4 covers the two quotes, the colon and the space. In {"frames": 4} the match is at 1 and
  // the key has 6 characters, so the value starts at 11.
  const std::size_t start = at + key.size() + 4;
  // The value ends at the first comma or closing brace, which suits numbers and null but cuts an
  // object short. With neither character left, the length becomes huge and substr stops at the end
  // of the text.
  return json.substr(start, json.find_first_of(",}", start) - start);
}

TEST(QuarnelPatternMessages, StandardInputAndOutputAreCalledSo) {
  const ProcessResult check = pattern_tool({"check", "-"}, fed(pattern_bytes({GOOD, ERASED})));
  EXPECT_EQ(check.out,
            "standard input: valid g192 pattern: 2 frames, 1 erased, rate 50.000000 %\n");
  // Both ends are "-" here, yet the error must name the input. Frames count from 1, so 'a' (0x61)
  // fails as frame 1 and 'b' never comes up.
  const ProcessResult invalid =
      pattern_tool({"convert", "--from", "byte", "--to", "g192", "-", "-"}, fed("ab"));
  EXPECT_EQ(invalid.err, "quarnel-pattern: standard input: frame 1: invalid byte value 0x61\n");
}

TEST(QuarnelPatternMessages, TheOddByteWarningHasOneWording) {
  TempDir dir;
  // Two frames take two 16-bit words, 4 bytes, so the fifth byte is half a word and belongs to no
  // frame.
  const std::string odd = dir.write("odd.192", pattern_bytes({GOOD, ERASED}) + "\x21");
  const std::string warning = "quarnel-pattern: warning: " + odd +
                              ": odd trailing byte after frame 2; quarnel ignores it\n";
  // Covers the form being named and left out, and a conversion beside the plain readers. The whole
  // of standard error is compared, so a second warning or a summary would fail the test too.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"check", odd},
           {"stats", odd},
           {"stats", "--format", "g192", odd},
           {"convert", "--from", "g192", "--to", "text", odd, "/dev/null"}}) {
    SCOPED_TRACE(args[0]);
    const ProcessResult r = pattern_tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, warning);
  }
}

// One erased frame in 10 is exactly 10 %, and a single erased frame can only be one burst of
// length 1. Without -q the summary goes to standard error.
TEST(QuarnelPatternMessages, GenerateCountsOneBurstInTheSingular) {
  const ProcessResult r =
      pattern_tool({"generate", "--frames", "10", "--rate", "10", "--model", "exact", "/dev/null"});
  EXPECT_EQ(r.err,
            "quarnel-pattern: 10 frames, 1 erased, rate 10.000000 %, 1 burst, mean burst length "
            "1.000000; the model's long run: rate 10.000000 %, mean burst length 1.000000 "
            "frames\n");
}

TEST(QuarnelPatternMessages, StatsNeverShowsARareEventAsZero) {
  // Each of the 10,000,000 received frames has a successor and just one of those is erased, so the
  // probability is 1 / 10,000,000 = 0.000000100. Six decimals would print it as 0.
  const Bytes rare = repeat(".", 10'000'000) + "X";
  const ProcessResult text = pattern_tool({"stats", "--format", "text", "-"}, fed(rare));
  EXPECT_NE(text.out.find("P(erased | previous received)   0.000000100\n"), std::string::npos)
      << text.out;
  const ProcessResult json = pattern_tool({"stats", "--format", "text", "--json", "-"}, fed(rare));
  EXPECT_EQ(json_value(json.out, "p_erased_after_received"), "0.000000100");
  // The rate is about 0.00001 %. Any nonzero digit passes, so the number of decimals stays free,
  // while a missing key fails because "<missing>" holds no digit.
  EXPECT_NE(json_value(json.out, "erasure_rate_percent").find_first_of("123456789"),
            std::string::npos);
  // Figures without data are null, the rate of an empty pattern too.
  const ProcessResult empty = pattern_tool({"stats", "--format", "text", "--json", "-"}, fed(""));
  EXPECT_EQ(json_value(empty.out, "erasure_rate_percent"), "null");
  EXPECT_EQ(json_value(empty.out, "mean_burst_length"), "null");
}

TEST(QuarnelPatternMessages, StatsOfBurstsAtTheEndAndLongerThanTheTable) {
  // The pattern stops inside a burst, so no received frame follows to close it. It must still be
  // counted when the input ends.
  const ProcessResult end = pattern_tool({"stats", "--format", "text", "--json", "-"}, fed("..XX"));
  EXPECT_EQ(json_value(end.out, "longest_burst"), "2");
  // Searched for directly, since json_value would stop at the inner closing brace and drop it.
  EXPECT_NE(end.out.find("\"burst_lengths\": {\"2\": 1}"), std::string::npos) << end.out;
  // Lengths at and past the 256 counted in the table, and the row for longer.
  const Bytes long_bursts = "." + std::string(300, 'X') + "." + std::string(256, 'X') + "..XXX";
  const ProcessResult table =
      pattern_tool({"stats", "--format", "text", "--max-burst", "256", "-"}, fed(long_bursts));
  // The longest burst is reported in full, although --max-burst limits the table to 256.
  EXPECT_NE(table.out.find("longest burst                   300\n"), std::string::npos);
  EXPECT_NE(table.out.find("  3                             1\n"), std::string::npos);
  // The limit itself still has its own row. Of the three bursts, 256 is counted here, 300 falls in
  // the row for longer ones, and the 3 that end the pattern have their own row.
  EXPECT_NE(table.out.find("  256                           1\n"), std::string::npos);
  EXPECT_NE(table.out.find("  >256                          1\n"), std::string::npos);
}

// Printable characters are shown as they are, up to '~'; the rest by code.
TEST(QuarnelPatternMessages, AnInvalidTextCharacterIsShownAsItReads) {
  TempDir dir;
  // Two valid frames come first, so the bad character is frame 3 in each case. 0x7E and 0x7F lie
  // on either side of the upper end of the quoted range.
  for (const auto& [text, shown] : std::vector<std::pair<std::string, std::string>>{
           {"..~", "'~' (0x7E)"}, {"..\x7f", "0x7F"}, {"..!", "'!' (0x21)"}, {"..\x1f", "0x1F"}}) {
    SCOPED_TRACE(shown);
    const std::string path = dir.write("p.txt", text);
    const ProcessResult r = pattern_tool({"stats", "--format", "text", path});
    EXPECT_EQ(r.status, 1);
    std::string expected = "quarnel-pattern: " + path;
    expected += ": frame 3: invalid text character " + shown + "\n";
    EXPECT_EQ(r.err, expected);
  }
}

// A word is shown with all four of its digits, in the order the form reads it.
TEST(QuarnelPatternMessages, AnInvalidWordIsShownWhole) {
  // The length 4 is given because the third byte is zero: without it the string would end after
  // the first word and the bad one would never reach the tool.
  const ProcessResult r =
      pattern_tool({"stats", "--format", "g192-be", "-"}, fed(std::string("\x6B\x21\x00\x20", 4)));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quarnel-pattern: standard input: frame 2: invalid g192-be word 0x0020\n");
}

TEST(QuarnelPatternMessages, TextCommentsEndAtACarriageReturn) {
  // If a comment ran on to a line feed, it would swallow this whole input and give 0 frames. The
  // last carriage return is no frame either, which leaves 4.
  const ProcessResult r =
      pattern_tool({"stats", "--format", "text", "--json", "-"}, fed("# c\r..XX\r"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(json_value(r.out, "frames"), "4");
  // '!' is the first printable character, and is quoted like the others.
  const ProcessResult bang = pattern_tool({"stats", "--format", "text", "-"}, fed("..X\n.!X\n"));
  // Line ends are not counted as frames: three on the first line and the '.' on the second make
  // '!' frame 5.
  EXPECT_EQ(bang.status, 1);
  EXPECT_EQ(bang.err,
            "quarnel-pattern: standard input: frame 5: invalid text character '!' (0x21)\n");
}

TEST(QuarnelPatternMessages, CompactPaddingIsWarnedOfAndFramesCanBeLimited) {
  TempDir dir;
  const std::string bits = dir.path("p.bits");
  // 13 frames from each subcommand that writes a pattern.
  const std::string text = dir.write("p.txt", ".X.X.X.X.X.X.\n");
  // All writers use the same output path, so each run replaces the file of the one before. -q
  // silences the summary but not the warning.
  std::vector<std::vector<std::string>> writers = {
      {"generate", "--frames", "13", "--rate", "50", "--format", "compact", "-q", bits},
      {"convert", "--from", "text", "--to", "compact", text, bits}};
#if QUARNEL_RTP  // rtp is built only with libpcap
  CaptureBuilder capture;
  // Sequence numbers and timestamps advance without a gap, so the capture gives 13 received
  // frames, as many as the other writers produce.
  for (std::uint16_t sequence = 1; sequence <= 13; ++sequence) {
    Rtp rtp;
    rtp.sequence = sequence;
    rtp.timestamp = 160U * sequence;
    capture.add_rtp(Flow{}, rtp, 20.0 * sequence);
  }
  capture.write(dir.path("call.pcap"));
  writers.push_back({"rtp", "--format", "compact", "-q", dir.path("call.pcap"), bits});
#endif
  for (const std::vector<std::string>& args : writers) {
    SCOPED_TRACE(args[0]);
    const ProcessResult r = pattern_tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "quarnel-pattern: warning: " + bits +
                         ": compact holds whole bytes, so a reader sees 3 received frames added "
                         "after frame 13; read it back with --frames 13\n");
  }
  // Reads what the last writer left. 13 frames fill 2 bytes, and without --frames all 16 bits
  // count as frames, so the 3 padding bits show up as received.
  EXPECT_EQ(
      json_value(pattern_tool({"stats", "--format", "compact", "--json", bits}).out, "frames"),
      "16");
  EXPECT_EQ(
      json_value(
          pattern_tool({"stats", "--format", "compact", "--frames", "13", "--json", bits}).out,
          "frames"),
      "13");
  const ProcessResult cut =
      pattern_tool({"convert", "--from", "compact", "--to", "text", "--frames", "13", bits, "-"});
  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(cut.out.size(), 14U);  // 13 frames and the line end
  // A multiple of 8 needs no warning.
  EXPECT_EQ(pattern_tool({"generate", "--frames", "16", "--rate", "50", "--format", "compact", "-q",
                          "/dev/null"})
                .err,
            "");
}

// Every subcommand that reads g192 reads it one way: a file quarnel refuses
// gets the same diagnosis and fix, an empty one the same warning.
TEST(QuarnelPatternMessages, EveryG192ReaderDiagnosesAlike) {
  TempDir dir;
  // Read least-significant byte first, the bytes 6B 21 become 0x216B, which is why frame 1 already
  // fails.
  const std::string be = dir.write("be.192", Bytes("\x6B\x21\x6B\x20\x6B\x21", 6));
  const std::string out = dir.path("out");
  // The suggested output lies beside the input, with "-g192.192" in place of its extension, so
  // running the fix does not overwrite the original.
  const std::string diagnosis =
      "quarnel-pattern: " + be +
      ": frame 1: invalid g192 word 0x216B; quarnel stops there with \"invalid pattern file\"\n"
      "likely cause: the words are stored most-significant byte first (g192-be); fix: "
      "quarnel-pattern convert --from g192-be --to g192 " +
      be + " " + dir.path("be-g192.192") + "\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"check", be},
           {"stats", be},
           {"stats", "--format", "g192", be},
           {"plot", be, out},
           {"convert", "--from", "g192", "--to", "text", be, out},
           {"generate", "--model", "gilbert", "--like", be, out},
           {"generate", "--model", "markov4", "--like", be, out}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const ProcessResult r = pattern_tool(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, diagnosis);
    // The writing subcommands must find the bad word before they leave an output. One created by
    // an earlier case would make the later ones fail here.
    EXPECT_FALSE(dir.exists("out"));
  }
  const std::string empty = dir.write("empty.192", "");
  const std::string no_frames =
      "quarnel-pattern: warning: " + empty +
      ": no frames; quarnel stops with \"Error: Error pattern file read failure\" on any "
      "bitstream that has a frame\n";
  // Having no frames is a warning and not an error, so the status stays 0 and the conversion goes
  // through.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"stats", empty},
           {"stats", "--format", "g192", empty},
           {"convert", "--from", "g192", "--to", "text", empty, out}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const ProcessResult r = pattern_tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, no_frames);
  }
  // Only g192 is what quarnel reads: an empty pattern of another form is
  // just empty.
  EXPECT_EQ(pattern_tool({"stats", "--format", "text", empty}).err, "");
}

TEST(QuarnelPatternMessages, TheDiagnosisNamesEachFormAndItsFixRunsAsPrinted) {
  TempDir dir;
  struct Case {
    std::string name;
    Bytes bytes;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"b5.byte", "\x21\x21\x20\x21\x20",
       "likely cause: a byte-oriented pattern, one byte per frame (byte); fix: quarnel-pattern "
       "convert --from byte --to g192 DIR/b5.byte DIR/b5-g192.192"},
      {"notes.txt", "# from the call\n..X.\n.XX.\n",
       "likely cause: a pattern in the text form, one character per frame (text); fix: "
       "quarnel-pattern convert --from text --to g192 DIR/notes.txt DIR/notes-g192.192"},
      // Soft bits alone, as the common bit-error generators write them.
      {"ber.192", pattern_bytes({0x007F, 0x0081, 0x0081, 0x007F}),
       "likely cause: a G.192 bit-error pattern (soft bits 0x007F and 0x0081), not a "
       "frame-erasure pattern; it cannot be converted: make a frame-erasure pattern with "
       "'quarnel-pattern generate'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, c.bytes);
    const ProcessResult r = pattern_tool({"check", path});
    EXPECT_EQ(r.status, 1);
    std::string cause = c.cause;
    for (std::size_t at; (at = cause.find("DIR/")) != std::string::npos;) {
      cause.replace(at, 3, dir.path("").substr(0, dir.path("").size() - 1));
    }
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), cause + "\n");
  }

  // A file that is no pattern, named by its first bytes, in check and stats.
  const std::string bitstream =
      "not a pattern but an AMR storage file (.amr), a bitstream: "
      "quarnel takes it first, then the pattern (quarnel IN PATTERN OUT)";
  const std::string capture =
      "); 'quarnel-pattern rtp' reads the losses of its RTP stream as a "
      "pattern";
  // A 250-word frame as encoders write them: its type, bit words of 0 or 1.
  std::vector<std::uint16_t> frame(250, 1);
  frame[0] = 7;
  frame[2] = 0;
  const std::vector<Case> files = {
      {"speech.bit", pattern_bytes(frame),
       "not a pattern but a bitstream of 250-word frames: quarnel takes it first, then the "
       "pattern (quarnel IN PATTERN OUT)"},
      {"speech.amr", storage_magic(Codec::amr) + "\x3C" + Bytes(31, '\x55'), bitstream},
      {"speech.awb", storage_magic(Codec::amr_wb) + "\x44" + Bytes(60, '\x55'),
       "not a pattern but an AMR-WB storage file (.awb), a bitstream: quarnel takes it first, "
       "then the pattern (quarnel IN PATTERN OUT)"},
      {"speech.wav", Bytes("RIFF\x24\0\0\0WAVEfmt ", 16),
       "not a pattern but a WAV audio file; 'quarnel-pattern measure' compares decoded speech "
       "with the pattern that made it"},
      {"speech.opus", Bytes("OggS\0\x02\0\0", 8),
       "not a pattern but an Ogg file (Ogg Opus speech, say), a bitstream: quarnel takes it "
       "first, then the pattern (quarnel IN PATTERN OUT)"},
      {"call.pcap", Bytes("\xD4\xC3\xB2\xA1\x02\0\x04\0", 8),
       "not a pattern but a packet capture (pcap" + capture},
      {"call-ns.pcap", Bytes("\xA1\xB2\x3C\x4D\0\x02\0\x04", 8),
       "not a pattern but a packet capture (pcap" + capture},
      {"call.pcapng", Bytes("\x0A\x0D\x0D\x0A\x1C\0\0\0\x4D\x3C\x2B\x1A", 12),
       "not a pattern but a packet capture (pcapng" + capture},
  };
  for (const Case& c : files) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, c.bytes);
    for (const char* command : {"check", "stats"}) {
      const ProcessResult r = pattern_tool({command, path});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "likely cause: " + c.cause + "\n");
    }
  }
  // The suggested fix converts the text pattern to what quarnel reads.
  ASSERT_EQ(pattern_tool({"convert", "--from", "text", "--to", "g192", dir.path("notes.txt"),
                          dir.path("notes-g192.192")})
                .status,
            0);
  EXPECT_EQ(pattern_tool({"check", dir.path("notes-g192.192")}).status, 0);
  // A path under /dev or standard input: save it first.
  const ProcessResult piped = pattern_tool({"check", "-"}, fed("\x21\x21\x20"));
  EXPECT_NE(piped.err.find("fix: save the pattern to a file first, then run: quarnel-pattern "
                           "convert --from byte --to g192 FILE FILE-g192.192\n"),
            std::string::npos);
  const ProcessResult device = pattern_tool({"check", "/dev/stdin"}, fed("\x21\x21\x20"));
  EXPECT_NE(device.err.find("fix: save the pattern to a file first"), std::string::npos);
}

}  // namespace
}  // namespace quarnel::test

// quarnel-pattern plot: the picture is valid XML whatever the names, the
// same inputs draw the same bytes, and a real renderer (rsvg-convert)
// draws the losses where they are and the bursts that occur, and nothing
// else.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/png_image.h"
#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

// The shell's command -v exits with 0 when it finds the program, and its output is thrown away, so
// only the exit status counts. Tests that need an outside tool ask this first and then skip or
// leave that check out. The name goes into the command line unquoted, so pass plain program names.
bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A text pattern of `frames` frames, erased in [from, from + length).
std::string text_pattern(int frames, int from, int length) {
  std::string text;
  for (int f = 0; f < frames; ++f) {
    // A length of 0 makes the range empty, so text_pattern(500, 0, 0) is 500 received frames and
    // no loss.
    text += f >= from && f < from + length ? 'X' : '.';
  }
  return text + "\n";
}

// A rectangle in the SVG's own units, with x and y at its top left corner. The tests also use
// these numbers as pixel positions in the rendered PNG, which holds as long as render() asks for
// no scaling.
struct Box {
  double x = 0, y = 0, width = 0, height = 0;
};

// The box of the element with `id`, from its x, y, width and height.
std::optional<Box> box_of(const std::string& svg, const std::string& id) {
  // The closing quote is part of the search, so "bar-1-1" does not match "bar-1-10".
  const std::size_t at = svg.find("id=\"" + id + "\"");
  if (at == std::string::npos) {
    return std::nullopt;
  }
  // The attributes are looked for after the id, so the drawing code has to write id before x, y,
  // width and height. One found only in a later element lies beyond this '>' and fails the check
  // below.
  const std::size_t end = svg.find('>', at);
  const auto number = [&](const std::string& name) {
    // The leading space keeps "x" from matching inside a longer name such as rx, and "width" from
    // matching stroke-width.
    const std::size_t from = svg.find(" " + name + "=\"", at);
    EXPECT_LT(from, end) << name << " of " << id;
    // The 3 stands for the space, the equals sign and the opening quote: for x that skips 4
    // characters in all. strtod then stops by itself at the closing quote.
    return std::strtod(svg.c_str() + from + name.size() + 3, nullptr);
  };
  return Box{number("x"), number("y"), number("width"), number("height")};
}

// How many pixels in [x0, x1) x [y0, y1) are at least `dark`.
int dark_pixels(const PngImage& image, double x0, double x1, double y0, double y1,
                unsigned dark = 128) {
  int count = 0;
  // The casts drop the fraction, so a range from 10.7 to 12.2 covers columns 10 and 11. Bounds
  // must not be negative, since converting a negative double to unsigned is undefined.
  for (auto y = static_cast<unsigned>(y0); y < static_cast<unsigned>(y1); ++y) {
    for (auto x = static_cast<unsigned>(x0); x < static_cast<unsigned>(x1); ++x) {
      count += image.darkness(x, y) >= dark ? 1 : 0;
    }
  }
  return count;
}

// The darkest pixel in [x0, x1) x [y0, y1).
unsigned darkest(const PngImage& image, double x0, double x1, double y0, double y1) {
  // A higher value is darker. An empty range returns 0, the same as a blank area, so callers must
  // pass ranges that hold at least one pixel for a "less than" check to mean anything.
  unsigned most = 0;
  for (auto y = static_cast<unsigned>(y0); y < static_cast<unsigned>(y1); ++y) {
    for (auto x = static_cast<unsigned>(x0); x < static_cast<unsigned>(x1); ++x) {
      most = std::max(most, image.darkness(x, y));
    }
  }
  return most;
}

// A g192 pattern of `frames` frames with the bursts {first, length}.
Bytes g192_pattern(std::uint64_t frames,
                   const std::vector<std::pair<std::uint64_t, std::uint64_t>>& bursts) {
  // Two bytes for each frame, low byte first: 0x21 0x6B is the word 0x6B21, a received frame.
  Bytes bytes(2 * frames, '\0');
  for (std::uint64_t f = 0; f < frames; ++f) {
    bytes[2 * f] = '\x21';
    bytes[2 * f + 1] = '\x6B';
  }
  for (const auto& [first, length] : bursts) {
    for (std::uint64_t f = first; f < first + length; ++f) {
      // Changing the low byte alone turns 0x6B21 into 0x6B20, an erased frame. The index is not
      // checked, so first + length must not exceed frames.
      bytes[2 * f] = '\x20';
    }
  }
  return bytes;
}

// Runs rsvg-convert, found through PATH by env, and loads the PNG it writes beside the SVG. No
// size or zoom is passed, which is what lets box_of() coordinates serve as pixel positions.
// Callers check have("rsvg-convert") first.
PngImage render(const std::string& svg) {
  const ProcessResult r = run_process("/usr/bin/env", {"rsvg-convert", svg, "-o", svg + ".png"});
  EXPECT_EQ(r.status, 0) << r.err;
  return PngImage(svg + ".png");
}

TEST(QuarnelPatternPlot, TheSameInputsDrawTheSameBytes) {
  TempDir dir;
  // From standard input, so that the name in the picture is the same on
  // every run.
  ProcessOptions piped;
  // The run of 7 is longer than the --max-burst of 4, so the stored picture also covers a burst
  // beyond the last length asked for.
  piped.stdin_data = "..X.....XX..........XXX...X......XXXXXXX.....X.X..........\n";
  const ProcessResult r = pattern_tool({"plot", "--format", "text", "--window", "5", "--max-burst",
                                        "4", "--title", "golden", "-", dir.path("small.svg")},
                                       piped);
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream golden(QUARNEL_TEST_DATA "/plot-small.svg", std::ios::binary);
  // The whole file is read as raw bytes and compared exactly, so any deliberate change to the
  // drawing also needs plot-small.svg redrawn. The failure message gives the command for looking
  // at the new picture first.
  const std::string expected((std::istreambuf_iterator<char>(golden)),
                             std::istreambuf_iterator<char>());
  EXPECT_EQ(dir.read("small.svg"), expected)
      << "to look: rsvg-convert " << dir.path("small.svg") << " -o small.png";
}

TEST(QuarnelPatternPlot, IsValidXmlWhateverTheNames) {
  if (!have("xmllint")) {
    GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  }
  TempDir dir;
  // The name holds the characters XML reserves, both kinds of quote, a valid two-byte é, the byte
  // 0xFF that UTF-8 never uses, and the control character 0x01 that XML 1.0 forbids even when
  // escaped.
  const std::string odd = dir.write("a&b <c> \"d\" 'e' \xC3\xA9\xFF\x01.txt", "..XX..X\n");
  for (const std::string& title : {std::string("R&D <loss> \"tests\" 'one'"),
                                   std::string("caf\xC3\xA9 \xE2\x82\xAC \xFF\x07")}) {
    SCOPED_TRACE(title);
    const ProcessResult r =
        pattern_tool({"plot", "--format", "text", "--title", title, odd, dir.path("odd.svg")});
    ASSERT_EQ(r.status, 0) << r.err;
    const ProcessResult lint =
        run_process("/usr/bin/env", {"xmllint", "--noout", dir.path("odd.svg")});
    EXPECT_EQ(lint.status, 0) << lint.err;
    // An empty error output is required as well as status 0, so a mere warning from xmllint also
    // fails the test.
    EXPECT_EQ(lint.err, "");
    const std::string svg = dir.read("odd.svg");
    // The valid é becomes its character reference, while 0xFF and 0x01 each become one U+FFFD
    // replacement character, so nothing in the name is silently lost.
    EXPECT_NE(svg.find("a&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos; &#xE9;&#xFFFD;&#xFFFD;.txt"),
              std::string::npos);
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_EQ(svg.find("href"), std::string::npos);
  }
}

TEST(QuarnelPatternPlot, ARendererDrawsTheLossesWhereTheyAre) {
  if (!have("rsvg-convert")) {
    GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  }
  TempDir dir;
  // One burst of 5 frames at frames 200 to 204 of 500, and no loss at all.
  const std::string burst = dir.write("burst.txt", text_pattern(500, 200, 5));
  const std::string clean = dir.write("clean.txt", text_pattern(500, 0, 0));
  // Ids in the picture number the inputs from 1 in argument order: burst is strip-1 and clean is
  // strip-2.
  ASSERT_EQ(pattern_tool({"plot", "--format", "text", burst, clean, dir.path("p.svg")}).status, 0);
  const std::string svg = dir.read("p.svg");
  const PngImage image = render(dir.path("p.svg"));

  const std::optional<Box> strip = box_of(svg, "strip-1");
  ASSERT_TRUE(strip);
  const double per_frame = strip->width / 500;
  // Three pixels are left off at top and bottom so that whatever is drawn along the strip's edge
  // does not count as a loss.
  const double inside_top = strip->y + 3;
  const double inside_bottom = strip->y + strip->height - 3;
  const double burst_left = strip->x + 200 * per_frame;
  const double burst_right = strip->x + 205 * per_frame;
  // The burst is 1 % of the strip's width: 8 pixels on a strip of 800, of which 6 remain after the
  // inset of 1 on each side. The two checks that follow stay 2 pixels clear of the burst, because
  // its edges may be blended into neighbouring pixels.
  EXPECT_GT(dark_pixels(image, burst_left + 1, burst_right - 1, inside_top, inside_bottom), 0);
  EXPECT_EQ(dark_pixels(image, strip->x + 2, burst_left - 2, inside_top, inside_bottom), 0);
  EXPECT_EQ(
      dark_pixels(image, burst_right + 2, strip->x + strip->width - 2, inside_top, inside_bottom),
      0);
  const std::optional<Box> clean_strip = box_of(svg, "strip-2");
  ASSERT_TRUE(clean_strip);
  // The threshold is 40 here instead of the default 128, so even a faint mark in the clean strip
  // fails.
  EXPECT_EQ(dark_pixels(image, clean_strip->x + 2, clean_strip->x + clean_strip->width - 2,
                        clean_strip->y + 3, clean_strip->y + clean_strip->height - 3, 40),
            0);

  // The bar of bursts of 5 is drawn; no other length has one.
  const std::optional<Box> bar = box_of(svg, "bar-1-5");
  ASSERT_TRUE(bar);
  // More than half of the bar's area has to be dark, so a thin outline in its place would not do.
  EXPECT_GT(
      dark_pixels(image, bar->x + 1, bar->x + bar->width - 1, bar->y + 1, bar->y + bar->height - 1),
      static_cast<int>(bar->width * bar->height / 2));
  // The ids read as input number, then burst length, with one shared "over-10" bar for longer
  // bursts. bar-2-1 would belong to the clean pattern, which has no bursts at all.
  for (const char* other : {"bar-1-1", "bar-1-4", "bar-1-6", "bar-1-over-10", "bar-2-1"}) {
    EXPECT_FALSE(box_of(svg, other)) << other;
  }
  // A bar fills 0.42 of its slot, so a bar 21 wide means a slot of 50. The factor has to match the
  // one used by the drawing code.
  const double slot = bar->width / 0.42;  // a length's share of the histogram
  for (const int length : {1, 2, 3, 4, 6, 7}) {
    SCOPED_TRACE(length);
    // Where the bar of this length would stand, counted in slots from the bar of 5: with slots of
    // 50, length 3 lies 100 to the left. This finds stray ink that carries no id and that box_of()
    // could not report.
    const double left = bar->x + (length - 5) * slot;
    EXPECT_EQ(
        dark_pixels(image, left + 1, left + bar->width - 1, bar->y + 1, bar->y + bar->height - 2),
        0);
  }
}

TEST(QuarnelPatternPlot, ReadsStandardInputOnceAndReplacesTheOutputWhole) {
  TempDir dir;
  const std::string pattern = dir.write("p.txt", "..XX..\n");
  ProcessOptions piped;
  piped.stdin_data = "X..X\n";
  // The last argument is the output, so the first "-" is standard input and the second is standard
  // output.
  const ProcessResult r = pattern_tool({"plot", "--format", "text", pattern, "-", "-"}, piped);
  EXPECT_EQ(r.status, 0) << r.err;
  // The XML declaration is 38 characters long. Finding it at position 0 shows that nothing else
  // was printed to standard output ahead of the picture.
  EXPECT_EQ(r.out.substr(0, 38), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  EXPECT_NE(r.out.find(">standard input</tspan>"), std::string::npos);

  const std::string kept = dir.write("kept.svg", "old picture");
  // The length of 4 is passed explicitly because the second file holds zero bytes, at which a
  // constructor taking only the literal would stop.
  const std::string good = dir.write("good.192", Bytes("\x21\x6B\x20\x6B", 4));
  const std::string bad = dir.write("bad.192", Bytes("\x21\x6B\x00\x00", 4));
  // The first input is readable and the second fails at its second word, so the error comes after
  // work has begun. The old picture must survive that, which means the output may be replaced only
  // once every input has been read.
  const ProcessResult failed = pattern_tool({"plot", good, bad, kept});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find(bad + ": frame 2: invalid g192 word 0x0000"), std::string::npos)
      << failed.err;
  EXPECT_EQ(dir.read("kept.svg"), "old picture");
  // Here the pattern is also the output. The run must be refused with the input left as it was.
  const ProcessResult same = pattern_tool({"plot", "--format", "text", pattern, pattern});
  EXPECT_EQ(same.status, 1);
  EXPECT_EQ(dir.read("p.txt"), "..XX..\n");
}

TEST(QuarnelPatternPlot, LongPatternsShowEveryBurstWhereItIs) {
  if (!have("rsvg-convert")) {
    GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  }
  TempDir dir;
  for (const std::uint64_t frames : {std::uint64_t{100'000}, std::uint64_t{1'000'000}}) {
    SCOPED_TRACE(frames);
    // Single frames at 10 % and 90 %, a burst of 5 at 35 %, one of 2 % of
    // the pattern at 60 %: more frames than pixels, all over the width.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> bursts = {
        {frames / 10, 1},
        {frames * 35 / 100, 5},
        {frames * 6 / 10, frames / 50},
        {frames * 9 / 10, 1}};
    // For 100,000 frames the bursts are 10000, 35000 to 35004, 60000 to 61999 and 90000. Both
    // passes of the loop write the same file names, so each pass reads its results before the next
    // one replaces them.
    const std::string pattern = dir.write("long.192", g192_pattern(frames, bursts));
    ASSERT_EQ(pattern_tool({"plot", pattern, dir.path("long.svg")}).status, 0);
    const std::string svg = dir.read("long.svg");
    const PngImage image = render(dir.path("long.svg"));
    const std::optional<Box> strip = box_of(svg, "strip-1");
    const std::optional<Box> rate = box_of(svg, "rate-1");
    ASSERT_TRUE(strip && rate);
    const auto x_of = [&](double frame) {
      return strip->x + frame * strip->width / static_cast<double>(frames);
    };
    const double top = strip->y + 3;
    const double bottom = strip->y + strip->height - 3;
    // The left end of the stretch not yet checked. Each turn of the loop checks the gap before a
    // burst and then moves this past the burst, so bursts must be sorted by first frame and must
    // not overlap.
    double clear_from = strip->x + 2;
    for (const auto& [first, length] : bursts) {
      SCOPED_TRACE(first);
      // A single frame is far narrower than a pixel here, so its ends are widened to whole pixels.
      // The extra column in the check below allows for a mark drawn just to the right.
      const double x0 = std::floor(x_of(static_cast<double>(first)));
      const double x1 = std::ceil(x_of(static_cast<double>(first + length)));
      // One lost frame among hundreds is at least mid grey.
      EXPECT_GE(darkest(image, x0, x1 + 1, top, bottom), 128U);
      EXPECT_LT(darkest(image, clear_from, x0 - 2, top, bottom), 30U);
      clear_from = x1 + 3;
    }
    // The loop covers only the gaps before bursts; this covers the one after the last.
    EXPECT_LT(darkest(image, clear_from, strip->x + strip->width - 2, top, bottom), 30U);
    // The long burst is black, and the rate over it reaches the top.
    const std::uint64_t long_first = bursts[2].first;
    const std::uint64_t long_end = long_first + bursts[2].second;
    const double long_x0 = x_of(static_cast<double>(long_first));
    const double long_x1 = x_of(static_cast<double>(long_end));
    // The 4 is the margin of 2 pixels at either end. A threshold of 250 asks for near black, so a
    // burst averaged down to grey would fail even though it passed the 128 above.
    EXPECT_GE(dark_pixels(image, long_x0 + 2, long_x1 - 2, top, bottom, 250),
              static_cast<int>((long_x1 - long_x0 - 4) * (bottom - top)) - 1);
    EXPECT_GE(darkest(image, long_x0, long_x1, rate->y + 1, rate->y + 4), 200U);
    // Over the rest of the pattern the upper half of the rate panel has to stay light: single
    // losses and the burst of 5 must not lift the rate near the height of the long burst.
    EXPECT_LT(darkest(image, rate->x + 3, long_x0 - 3, rate->y + 3, rate->y + rate->height / 2),
              110U);
    EXPECT_LT(darkest(image, long_x1 + 3, rate->x + rate->width - 3, rate->y + 3,
                      rate->y + rate->height / 2),
              110U);
    // The bursts are 1, 5, 1 and either 2,000 or 20,000 frames long. The longest belongs to the
    // over-10 bar, so bar-1-10 has to be absent.
    for (const char* drawn : {"bar-1-1", "bar-1-5", "bar-1-over-10"}) {
      EXPECT_TRUE(box_of(svg, drawn)) << drawn;
    }
    for (const char* absent : {"bar-1-2", "bar-1-4", "bar-1-6", "bar-1-10"}) {
      EXPECT_FALSE(box_of(svg, absent)) << absent;
    }
  }
}

TEST(QuarnelPatternPlot, TitlesOfAnyTextAreEscapedWrappedAndNeverClipped) {
  TempDir dir;
  const std::string pattern = dir.write("p.txt", "..XX..X\n");
  struct Case {
    std::string title;
    std::vector<std::string> lines;  // as the picture's title lines hold them
  };
  // In the first title the four-byte character is valid and the lone 0xC3 at the end gives one
  // U+FFFD. In the second, three bytes of a character cut short by '!' give three, one for each
  // byte, the two at the end give two, and the CR LF pair counts as a single line break.
  const Case cases[] = {
      {"smile \xF0\x9F\x98\x80 first\nsecond caf\xC3",
       {"smile &#x1F600; first", "second caf&#xFFFD;"}},
      {"cut \xF0\x9F\x98!\r\nend \xE2\x82",
       {"cut &#xFFFD;&#xFFFD;&#xFFFD;!", "end &#xFFFD;&#xFFFD;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_EQ(
        pattern_tool({"plot", "--format", "text", "--title", c.title, pattern, dir.path("t.svg")})
            .status,
        0);
    const std::string svg = dir.read("t.svg");
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      // The search goes on from the previous hit, so the lines must appear in order. Both tags are
      // part of the needle, so a line with extra text or wrapped early does not match.
      at = svg.find("font-weight=\"bold\">" + line + "</text>", at);
      EXPECT_NE(at, std::string::npos) << line;
    }
    if (have("xmllint")) {
      EXPECT_EQ(run_process("/usr/bin/env", {"xmllint", "--noout", dir.path("t.svg")}).status, 0);
    }
  }
  // The skip stands after the escaping checks, which need no renderer, so that those still run
  // where rsvg-convert is missing.
  if (!have("rsvg-convert")) {
    GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  }
  // Words, then a run without a space in two-byte characters: wrapped
  // between characters, every line inside the picture.
  std::string title;
  // 480 characters of words, followed by 150 é that take 300 bytes and offer no space to break at.
  for (int i = 0; i < 30; ++i) {
    title += "Wide MMMM words ";
  }
  for (int i = 0; i < 150; ++i) {
    title += "\xC3\xA9";
  }
  // 480 is the smallest width the option accepts, so it forces the most wrapping.
  for (const char* width : {"480", "1000"}) {
    SCOPED_TRACE(width);
    ASSERT_EQ(pattern_tool({"plot", "--format", "text", "--width", width, "--title", title, pattern,
                            dir.path("w.svg")})
                  .status,
              0);
    const std::string svg = dir.read("w.svg");
    // A line broken between the two bytes of an é would leave two invalid halves, and those would
    // show up as replacement characters.
    EXPECT_EQ(svg.find("&#xFFFD;"), std::string::npos);
    const PngImage image = render(dir.path("w.svg"));
    // Text that ran too wide would put ink in the last 6 columns. The same margin is checked on
    // the left.
    EXPECT_EQ(dark_pixels(image, image.width() - 6, image.width(), 0, image.height(), 40), 0);
    EXPECT_EQ(dark_pixels(image, 0, 6, 0, image.height(), 40), 0);
  }
}

TEST(QuarnelPatternPlot, FramesPerPacketCountsBurstsAndGapsInPackets) {
  TempDir dir;
  // In packets of 2: erased, received, erased twice, received twice,
  // erased: bursts of 1, 2 and 1 packets, gaps of 1 and 2.
  const std::string pattern = dir.write("p.txt", "XX..XXXX....XX\n");
  ASSERT_EQ(pattern_tool({"plot", "--format", "text", "--frames-per-packet", "2", pattern,
                          dir.path("p.svg")})
                .status,
            0);
  const std::string packets = dir.read("p.svg");
  // Gap ids end in an index, not a length: gaps of 1, 2 and 4 carry 0, 1 and 2 in this test. Bar
  // ids do end in the burst length.
  for (const char* drawn : {"bar-1-1", "bar-1-2", "gap-1-0", "gap-1-1"}) {
    EXPECT_TRUE(box_of(packets, drawn)) << drawn;
  }
  // The run of four erased frames must count as 2 packets, and the gap of four received frames as
  // 2 packets as well.
  EXPECT_FALSE(box_of(packets, "bar-1-4"));
  EXPECT_FALSE(box_of(packets, "gap-1-2"));
  EXPECT_NE(packets.find("burst length (packets of 2 frames)"), std::string::npos);
  EXPECT_NE(packets.find("gap length (packets;"), std::string::npos);
  EXPECT_NE(packets.find("independent packet loss at the same rate"), std::string::npos);

  ASSERT_EQ(pattern_tool({"plot", "--format", "text", pattern, dir.path("f.svg")}).status, 0);
  const std::string frames = dir.read("f.svg");
  // The same pattern without the option has bursts of 2, 4 and 2 frames and gaps of 2 and 4, so
  // each index and length moves up and bar-1-1 disappears.
  for (const char* drawn : {"bar-1-2", "bar-1-4", "gap-1-1", "gap-1-2"}) {
    EXPECT_TRUE(box_of(frames, drawn)) << drawn;
  }
  EXPECT_FALSE(box_of(frames, "bar-1-1"));
  EXPECT_NE(frames.find("burst length (frames)"), std::string::npos);
  EXPECT_NE(frames.find("independent loss at the same rate"), std::string::npos);
}

TEST(QuarnelPatternPlot, TheReferenceIsOutlinedOnEveryPanelAtItsCounts) {
  if (!have("rsvg-convert")) {
    GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  }
  TempDir dir;
  // The reference: bursts of 5 frames, three of them; a clean pattern of
  // the same length, and one twice as long.
  std::string bursty = text_pattern(600, 100, 5);
  // text_pattern() gave the burst at 100 to 104; these two lines add the ones at 300 and 500.
  bursty[300] = bursty[301] = bursty[302] = bursty[303] = bursty[304] = 'X';
  bursty[500] = bursty[501] = bursty[502] = bursty[503] = bursty[504] = 'X';
  const std::string reference = dir.write("ref.txt", bursty);
  const std::string clean = dir.write("clean.txt", text_pattern(600, 0, 0));
  // The reference is also the first input. Panel 1 therefore draws a real bar with the reference's
  // own count, which gives the height to expect for the outline in panel 2.
  ASSERT_EQ(pattern_tool({"plot", "--format", "text", "--reference", reference, reference, clean,
                          dir.path("r.svg")})
                .status,
            0);
  const std::string svg = dir.read("r.svg");
  const PngImage image = render(dir.path("r.svg"));
  const std::optional<Box> bar = box_of(svg, "bar-1-5");
  const std::optional<Box> first = box_of(svg, "bursts-1");
  const std::optional<Box> second = box_of(svg, "bursts-2");
  ASSERT_TRUE(bar && first && second);
  for (const char* outline :
       {"reference-bursts-1", "reference-gaps-1", "reference-bursts-2", "reference-gaps-2"}) {
    EXPECT_NE(svg.find(std::string("id=\"") + outline + "\""), std::string::npos) << outline;
  }
  // In the clean panel, where no bar stands, the outline is at the height
  // of the reference's own bar of 5, and nowhere above the length of 1.
  const double slot = bar->width / 0.42;
  // The top of that bar moved down by the distance between the panels: a bar top 30 below the
  // first panel's top is looked for 30 below the second's. This needs both panels to share one
  // vertical scale.
  const double y = bar->y + (second->y - first->y);
  // A bar starts 0.12 of a slot in from the slot's left edge, 6 units for a slot of 50, so this is
  // where the slot of length 5 begins.
  const double left = bar->x - 0.12 * slot;
  EXPECT_GE(darkest(image, left + 2, left + slot - 2, y - 1.5, y + 1.5), 128U);
  // The reference has no burst of 1, so the slot at the panel's left edge must be empty from near
  // the top down to just above the height found for 5.
  EXPECT_LT(darkest(image, second->x + 2, second->x + slot - 2, second->y + 2, y - 3), 60U);
}

TEST(QuarnelPatternPlot, DrawsTheMeasuredDistancesUnderTheStrip) {
  if (!have("rsvg-convert")) {
    GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  }
  TempDir dir;
  // 1,000 frames: erased at 400 to 409 with 20 dB, recovering to 412 at
  // 10 dB, clean elsewhere at 1 dB; line ends CRLF, no end on the last.
  std::string csv = "frame,class,active,lsd_db,snr_db\r\n";
  for (int f = 0; f < 1000; ++f) {
    const bool erased = f >= 400 && f < 410;
    const bool recovery = f >= 410 && f < 413;
    // Every seventh frame leaves snr_db empty, which the format allows, so the reader has to
    // accept an empty last field both before a CR LF and elsewhere.
    csv += std::to_string(f) +
           (erased     ? ",erased,1,20,"
            : recovery ? ",recovery,1,10,"
                       : ",clean,1,1,") +
           (f % 7 == 0 ? "" : "25.5") + (f == 999 ? "" : "\r\n");
  }
  const std::string measure = dir.write("m.csv", csv);
  const std::string pattern = dir.write("p.txt", text_pattern(1000, 400, 10));
  const ProcessResult r =
      pattern_tool({"plot", "--format", "text", "--measure", measure, pattern, dir.path("m.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = dir.read("m.svg");
  const PngImage image = render(dir.path("m.svg"));
  const std::optional<Box> lsd = box_of(svg, "lsd");
  ASSERT_TRUE(lsd);
  const auto x_of = [&](double frame) { return lsd->x + frame * lsd->width / 1000; };
  // The marks for erased frames lie in a band that starts 2 units below the panel. The checks read
  // rows 1 to 4 of it, off its upper edge.
  const double marks = lsd->y + lsd->height + 2;
  EXPECT_GE(darkest(image, x_of(400) + 1, x_of(410) - 1, marks + 1, marks + 4), 200U);
  EXPECT_LT(darkest(image, lsd->x + 2, x_of(400) - 2, marks + 1, marks + 4), 40U);
  EXPECT_LT(darkest(image, x_of(410) + 2, lsd->x + lsd->width - 2, marks + 1, marks + 4), 40U);
  // The erased frames' 20 dB reach the top (the scale is 20 dB); nothing
  // else comes near it.
  const double upper = lsd->y + lsd->height * 0.4;
  EXPECT_GE(darkest(image, x_of(400) + 1, x_of(410) - 1, lsd->y + 2, upper), 200U);
  EXPECT_LT(darkest(image, lsd->x + 2, x_of(400) - 2, lsd->y + 2, upper), 40U);
  // This starts at frame 413, so the frames recovering at 410 to 412, where the curve is coming
  // down, are in neither of the two light ranges.
  EXPECT_LT(darkest(image, x_of(413) + 2, lsd->x + lsd->width - 2, lsd->y + 2, upper), 40U);
  EXPECT_NE(svg.find(">20 dB</text>"), std::string::npos);
}

// A measure file that is not of its form is named with its line; one that
// is, but was not measured with the first pattern (as many frames, erased
// where it erases), with the first frame that disagrees. Nothing is
// written either way.
TEST(QuarnelPatternPlot, AMeasureFileItCannotReadOrThatDisagreesIsNamedWithItsLine) {
  TempDir dir;
  const std::string pattern = dir.write("p.txt", "..X.\n");
  const std::string kept = dir.write("kept.svg", "old picture");
  const std::string header = "frame,class,active,lsd_db,snr_db\n";
  const std::string m = dir.path("m.csv");
  // A row a frame: E erased, anything else clean.
  const auto csv = [&header](const std::string& classes) {
    std::string text = header;
    for (std::size_t f = 0; f < classes.size(); ++f) {
      text += std::to_string(f) + (classes[f] == 'E' ? ",erased,1,9," : ",clean,1,1,2") + "\n";
    }
    return text;
  };
  const std::string advice = "; measure the decode with the pattern drawn";
  const std::pair<std::string, std::string> cases[] = {
      {"", m + ": empty; a measure file starts with the header "
               "'frame,class,active,lsd_db,snr_db'"},
      {"frame,class\n0,clean\n",
       m + ": line 1: the header is not 'frame,class,active,lsd_db,snr_db'"},
      {header + "0,clean,1,0.5\n", m + ": line 2: 4 fields where 5 are expected"},
      {header + "0,clean,1,0.5,3,4\n", m + ": line 2: more than 5 fields"},
      {header + "0,lost,1,0.5,3\n",
       m + ": line 2: class 'lost' is none of erased, recovery and clean"},
      {header + "0,clean,1,1,3\n2,clean,1,1,3\n", m + ": line 3: frame 2 where 1 is expected"},
      {header + "7,clean,1,1,3\n", m + ": line 2: the first frame is 7, not 0 or 1"},
      {header + "x,clean,1,1,3\n", m + ": line 2: frame 'x' is not a frame number"},
      {header + "0,clean,2,1,3\n", m + ": line 2: active '2' is neither 0 nor 1"},
      {header + "0,clean,1,-1,3\n",
       m + ": line 2: lsd_db '-1' is not a distance in decibels (a number from 0, or empty)"},
      {header + "0,clean,1,nan,3\n",
       m + ": line 2: lsd_db 'nan' is not a distance in decibels (a number from 0, or empty)"},
      {header + "0,clean,1,1,3dB\n",
       m + ": line 2: snr_db '3dB' is not a number of decibels (or empty)"},
      {header + "0,clean,1,1," + std::string(600, '5') + "\n",
       m + ": line 2: longer than 512 bytes"},
      // A NUL shown as a title shows it, not cutting the message short.
      {csv("CCEC") + std::string("4,clean,1,1\0x,2\n", 16),
       m + ": line 6: lsd_db '1\xEF\xBF\xBDx' is not a distance in decibels (a number from 0, or "
           "empty)"},
      {csv("CECC"),
       m + ": line 3 (frame 1) is erased, where " + pattern + " receives that frame" + advice},
      {csv("CCCC"),
       m + ": line 4 (frame 2) is received, where " + pattern + " erases that frame" + advice},
      {csv("CCECC"), m + " holds 5 frames, more than the 4 of " + pattern +
                         ": frame 4 is not in the pattern" + advice},
  };
  for (const auto& [content, message] : cases) {
    SCOPED_TRACE(message);
    dir.write("m.csv", content);
    const ProcessResult r =
        pattern_tool({"plot", "--format", "text", "--measure", m, pattern, kept});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quarnel-pattern: " + message + "\n");
    EXPECT_EQ(dir.read("kept.svg"), "old picture");
  }
  // A decode that ends before its pattern, as an Opus decode does by its
  // pre-skip: the message gives the command that cuts the pattern to it,
  // and the cut pattern draws.
  dir.write("m.csv", csv("CCE"));
  const ProcessResult shorter =
      pattern_tool({"plot", "--format", "text", "--measure", m, pattern, kept});
  EXPECT_EQ(shorter.status, 1);
  const std::string cut = dir.path("p-3.txt");
  const std::string command = "convert --from text --to text --frames 3 " + pattern + " " + cut;
  EXPECT_EQ(shorter.err, "quarnel-pattern: " + m + " holds 3 frames, fewer than the 4 of " +
                             pattern +
                             ": frame 3 is missing; the decode ends before the pattern and agrees "
                             "with its first 3 frames: draw those, cut by quarnel-pattern " +
                             command + "\n");
  ASSERT_EQ(
      pattern_tool({"convert", "--from", "text", "--to", "text", "--frames", "3", pattern, cut})
          .status,
      0);
  const ProcessResult drawn =
      pattern_tool({"plot", "--format", "text", "--measure", m, cut, dir.path("cut.svg")});
  EXPECT_EQ(drawn.status, 0) << drawn.err;
  dir.write("m.csv", csv("CCEC"));
  const ProcessResult agreed =
      pattern_tool({"plot", "--format", "text", "--measure", m, pattern, kept});
  EXPECT_EQ(agreed.status, 0) << agreed.err;
  EXPECT_NE(dir.read("kept.svg"), "old picture");
}

// A name too long for its panel loses its start, not its end, and keeps as
// much of itself as fits: 150 characters in a panel of about 700 pixels
// keep far more than half of their end.
TEST(QuarnelPatternPlot, ALongFileNameIsShortenedAtItsStart) {
  TempDir dir;
  const std::string name = std::string(140, 'a') + "1234567890";
  const std::string pattern = dir.write(name, "..X.\n");
  const ProcessResult r = pattern_tool({"plot", "--format", "text", pattern, dir.path("o.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = dir.read("o.svg");
  const std::string lead = "<tspan font-weight=\"bold\">&#x2026;";
  const std::size_t at = svg.find(lead);
  ASSERT_NE(at, std::string::npos) << svg;
  const std::size_t from = at + lead.size();
  const std::string shown = svg.substr(from, svg.find('<', from) - from);
  EXPECT_GE(shown.size(), 75U) << shown;
  EXPECT_LT(shown.size(), name.size()) << shown;
  EXPECT_EQ(name.substr(name.size() - shown.size()), shown);
}

TEST(QuarnelPatternPlot, ReadsAnyNumberOfInputsOneAtATimeAndRefusesToOverwriteOne) {
  TempDir dir;
  // The first three arguments are fixed, so args[3] is 0.txt and args[4] is 1.txt. The clashes
  // below rely on those positions.
  std::vector<std::string> args = {"plot", "--format", "text"};
  for (int i = 0; i < 120; ++i) {
    const std::string name = std::to_string(i) + ".txt";
    // The burst starts between 0 and 39 and so ends by frame 41 of 50, never cut off by the end of
    // the pattern.
    args.push_back(dir.write(name, text_pattern(50, i % 40, 3)));
  }
  args.push_back(dir.path("many.svg"));
  // With 32 descriptors, 120 inputs open at once could not be.
  std::vector<std::string> limited = {"-c", "ulimit -n 32 && exec \"$@\"", "sh",
                                      QUARNEL_PATTERN_BINARY};
  // The shell takes the "sh" before the binary as $0, and the binary with its arguments becomes
  // "$@". The exec replaces the shell, so the limit applies to the tool and the status is the
  // tool's own.
  limited.insert(limited.end(), args.begin(), args.end());
  const ProcessResult many = run_process("/bin/sh", limited);
  EXPECT_EQ(many.status, 0) << many.err;
  EXPECT_NE(dir.read("many.svg").find("id=\"panel-120\""), std::string::npos);

  const std::string pattern = dir.write("a.txt", "..XX..\n");
  const std::string csv = dir.write("m.csv", "frame,class,active,lsd_db,snr_db\n");
  // Both links give an existing input a second name, so comparing path strings would miss the
  // clash; the tool has to recognise the file itself.
  ASSERT_EQ(::link(pattern.c_str(), dir.path("hard.txt").c_str()), 0);
  ASSERT_EQ(::symlink(csv.c_str(), dir.path("soft.csv").c_str()), 0);
  // The output collides in turn with a pattern in the middle of the list, with the --reference
  // file and with the --measure file, so all three ways of naming an input are covered.
  const std::vector<std::vector<std::string>> clashes = {
      {"plot", "--format", "text", args[3], pattern, args[4], dir.path("hard.txt")},
      {"plot", "--format", "text", "--reference", pattern, args[3], dir.path("hard.txt")},
      {"plot", "--format", "text", "--measure", csv, args[3], dir.path("soft.csv")},
  };
  for (const auto& clash : clashes) {
    SCOPED_TRACE(clash.back());
    const ProcessResult r = pattern_tool(clash);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(clash.back() + " is the same file as"), std::string::npos) << r.err;
  }
  // Writing through either link would have changed these originals, so their contents are checked
  // as well as the message.
  EXPECT_EQ(dir.read("a.txt"), "..XX..\n");
  EXPECT_EQ(dir.read("m.csv"), "frame,class,active,lsd_db,snr_db\n");
}

TEST(QuarnelPatternPlot, EachMistakeExitsTwoWithItsOwnMessage) {
  // Each entry holds the arguments after the subcommand and the message expected. This test
  // creates no files called p or o, so the options have to be checked before any input is opened.
  // The rule that standard input is read once spans patterns, --reference and --measure together.
  expect_usage_errors(
      "plot",
      {
          {{"out.svg"},
           "expected PATTERN... and OUTPUT (paths, or - for standard input and output)"},
          {{"-", "-", "out.svg"}, "standard input (-) can be read only once"},
          {{"--width", "100", "p", "o"},
           "--width takes a whole number of pixels from 480 to 10000, not '100'"},
          {{"--window", "0", "p", "o"},
           "--window takes a whole number of frames from 1 to 1000000, not '0'"},
          {{"--max-burst", "101", "p", "o"},
           "--max-burst takes a whole number from 1 to 100, not '101'"},
          {{"--frame-ms", "0", "p", "o"},
           "--frame-ms takes a duration in milliseconds above 0, not '0'"},
          {{"--frames-per-packet", "0", "p", "o"},
           "--frames-per-packet takes a whole number from 1 to 1000, not '0'"},
          {{"--reference", "-", "-", "out.svg"}, "standard input (-) can be read only once"},
          {{"--measure", "-", "--reference", "-", "p", "out.svg"},
           "standard input (-) can be read only once"},
      });
}

}  // namespace
}  // namespace quarnel::test

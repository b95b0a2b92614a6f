// quarnel-pattern plot: the picture is valid XML whatever the names, the
// same inputs draw the same bytes, and a real renderer (rsvg-convert)
// draws the losses where they are and the bursts that occur, and nothing
// else.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/png_image.h"
#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A text pattern of `frames` frames, erased in [from, from + length).
std::string text_pattern(int frames, int from, int length) {
  std::string text;
  for (int f = 0; f < frames; ++f) {
    text += f >= from && f < from + length ? 'X' : '.';
  }
  return text + "\n";
}

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
};

// The box of the element with `id`, from its x, y, width and height.
std::optional<Box> box_of(const std::string& svg, const std::string& id) {
  const std::size_t at = svg.find("id=\"" + id + "\"");
  if (at == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t end = svg.find('>', at);
  const auto number = [&](const std::string& name) {
    const std::size_t from = svg.find(" " + name + "=\"", at);
    EXPECT_LT(from, end) << name << " of " << id;
    return std::strtod(svg.c_str() + from + name.size() + 3, nullptr);
  };
  return Box{number("x"), number("y"), number("width"), number("height")};
}

// How many pixels in the box (shrunk by `inset`) are darker than `dark`.
int dark_pixels(const PngImage& image, double x0, double x1, double y0, double y1,
                unsigned dark = 128) {
  int count = 0;
  for (auto y = static_cast<unsigned>(y0); y < static_cast<unsigned>(y1); ++y) {
    for (auto x = static_cast<unsigned>(x0); x < static_cast<unsigned>(x1); ++x) {
      count += image.darkness(x, y) >= dark ? 1 : 0;
    }
  }
  return count;
}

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
  piped.stdin_data = "..X.....XX..........XXX...X......XXXXXXX.....X.X..........\n";
  const ProcessResult r = pattern_tool({"plot", "--format", "text", "--window", "5", "--max-burst",
                                        "4", "--title", "golden", "-", dir.path("small.svg")},
                                       piped);
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream golden(QUARNEL_TEST_DATA "/plot-small.svg", std::ios::binary);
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
    EXPECT_EQ(lint.err, "");
    const std::string svg = dir.read("odd.svg");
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
  ASSERT_EQ(pattern_tool({"plot", "--format", "text", burst, clean, dir.path("p.svg")}).status, 0);
  const std::string svg = dir.read("p.svg");
  const PngImage image = render(dir.path("p.svg"));

  const std::optional<Box> strip = box_of(svg, "strip-1");
  ASSERT_TRUE(strip);
  const double per_frame = strip->width / 500;
  const double inside_top = strip->y + 3;
  const double inside_bottom = strip->y + strip->height - 3;
  const double burst_left = strip->x + 200 * per_frame;
  const double burst_right = strip->x + 205 * per_frame;
  EXPECT_GT(dark_pixels(image, burst_left + 1, burst_right - 1, inside_top, inside_bottom), 0);
  EXPECT_EQ(dark_pixels(image, strip->x + 2, burst_left - 2, inside_top, inside_bottom), 0);
  EXPECT_EQ(
      dark_pixels(image, burst_right + 2, strip->x + strip->width - 2, inside_top, inside_bottom),
      0);
  const std::optional<Box> clean_strip = box_of(svg, "strip-2");
  ASSERT_TRUE(clean_strip);
  EXPECT_EQ(dark_pixels(image, clean_strip->x + 2, clean_strip->x + clean_strip->width - 2,
                        clean_strip->y + 3, clean_strip->y + clean_strip->height - 3, 40),
            0);

  // The bar of bursts of 5 is drawn; no other length has one.
  const std::optional<Box> bar = box_of(svg, "bar-1-5");
  ASSERT_TRUE(bar);
  EXPECT_GT(
      dark_pixels(image, bar->x + 1, bar->x + bar->width - 1, bar->y + 1, bar->y + bar->height - 1),
      static_cast<int>(bar->width * bar->height / 2));
  for (const char* other : {"bar-1-1", "bar-1-4", "bar-1-6", "bar-1-over-10", "bar-2-1"}) {
    EXPECT_FALSE(box_of(svg, other)) << other;
  }
  const double slot = bar->width / 0.42;  // a length's share of the histogram
  for (const int length : {1, 2, 3, 4, 6, 7}) {
    SCOPED_TRACE(length);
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
  const ProcessResult r = pattern_tool({"plot", "--format", "text", pattern, "-", "-"}, piped);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 38), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  EXPECT_NE(r.out.find(">standard input</tspan>"), std::string::npos);

  const std::string kept = dir.write("kept.svg", "old picture");
  const std::string good = dir.write("good.192", Bytes("\x21\x6B\x20\x6B", 4));
  const std::string bad = dir.write("bad.192", Bytes("\x21\x6B\x00\x00", 4));
  const ProcessResult failed = pattern_tool({"plot", good, bad, kept});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find(bad + ": frame 2: invalid g192 word 0x0000"), std::string::npos)
      << failed.err;
  EXPECT_EQ(dir.read("kept.svg"), "old picture");
  const ProcessResult same = pattern_tool({"plot", "--format", "text", pattern, pattern});
  EXPECT_EQ(same.status, 1);
  EXPECT_EQ(dir.read("p.txt"), "..XX..\n");
}

TEST(QuarnelPatternPlot, EachMistakeExitsTwoWithItsOwnMessage) {
  expect_usage_errors(
      "plot", {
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
              });
}

}  // namespace
}  // namespace quarnel::test

// quarnel-pattern plot --delay-trace on traces in rtp's form: a delay
// panel under each pattern's strip with its trace's late packets marked,
// and every way a trace can be malformed refused with its line.

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

const std::string HEADER = "seq,media_ms,arrival_ms,network_delay_ms,playout_delay_ms,late\n";

// A trace of `packets` packets 20 ms apart, network delay 10 ms except
// where `late` (30 ms, over a playout delay of 20 ms), packet 7 lost;
// the playout delay 20 ms, or rising by 1 ms a packet with `rising`.
std::string trace(int packets, const std::set<int>& late, bool rising = false) {
  std::string text = HEADER;
  for (int i = 0; i < packets; ++i) {
    const int playout = rising ? 20 + i : 20;
    const std::string media = std::to_string(20 * i) + ".000000";
    if (i == 7) {
      text += std::to_string(i) + "," + media + ",,," + std::to_string(playout) + ".000000,\n";
      continue;
    }
    const bool is_late = late.contains(i);
    text.append(std::to_string(i)).append(",").append(media).append(",").append(media);
    text.append(is_late ? ",30" : ",10").append(".000000,").append(std::to_string(playout));
    text.append(is_late ? ".000000,1\n" : ".000000,0\n");
  }
  return text;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t found = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) {
    ++found;
  }
  return found;
}

// The y of an element's first `y="..."` after `id`.
double y_after(const std::string& svg, const std::string& id) {
  const std::size_t at = svg.find("id=\"" + id + "\"");
  EXPECT_NE(at, std::string::npos) << id;
  const std::size_t y = svg.find(" y=\"", at);
  return std::stod(svg.substr(y + 4));
}

TEST(QuarnelPatternPlotDelay, DrawsEachTraceUnderItsPattern) {
  TempDir dir;
  const std::string pattern = dir.write("p.txt", std::string(50, '.') + "\n");
  const std::string fixed = dir.write("fixed.csv", trace(50, {3, 4, 30}));
  const std::string adaptive = dir.write("adaptive.csv", trace(50, {}, true));
  const ProcessResult r =
      pattern_tool({"plot", "--format", "text", "--delay-trace", fixed + "," + adaptive, pattern,
                    pattern, pattern, dir.path("p.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = dir.read("p.svg");
  // A panel for each trace, between its pattern's strip and its rate; none
  // for the third pattern.
  for (const std::string panel : {"1", "2"}) {
    EXPECT_GT(y_after(svg, "delay-" + panel), y_after(svg, "strip-" + panel)) << panel;
    EXPECT_LT(y_after(svg, "delay-" + panel), y_after(svg, "rate-" + panel)) << panel;
  }
  EXPECT_EQ(svg.find("id=\"delay-3\""), std::string::npos);
  EXPECT_NE(svg.find("fixed.csv: network delay (grey), playout delay (line), 3 late (marks)"),
            std::string::npos);
  EXPECT_NE(svg.find("adaptive.csv: network delay (grey), playout delay (line), 0 late (marks)"),
            std::string::npos);
  // Two runs of late packets (3-4, and 30) in the first panel's marks.
  EXPECT_EQ(count(svg, "height=\"5.0\" fill=\"#000\""), 2U);
  // The fixed delay is one level; the rising one climbs at every packet.
  // Found by hand, not by std::regex, which GCC's sanitizer build warns about.
  const std::string begins = "<path d=\"M";
  const std::string ends = "\" fill=\"none\" stroke=\"#000\" stroke-width=\"1.2\"/>";
  std::vector<std::string> paths;
  for (std::size_t at = svg.find(begins); at != std::string::npos; at = svg.find(begins, at + 1)) {
    const std::size_t quote = svg.find('"', at + begins.size());
    if (quote != std::string::npos && svg.compare(quote, ends.size(), ends) == 0) {
      paths.push_back(svg.substr(at, quote + ends.size() - at));
    }
  }
  ASSERT_EQ(paths.size(), 2U);
  EXPECT_EQ(count(paths[0], "V"), 0U) << paths[0];
  EXPECT_GE(count(paths[1], "V"), 40U) << paths[1];
}

// An Opus call's pattern has a word a packet: its trace, drawn at media
// time, lines up with it only at the packets' duration, and is said to
// stray at any other --frame-ms.
TEST(QuarnelPatternPlotDelay, ATraceThatSpansAnotherTimeThanItsPatternIsSaid) {
  TempDir dir;
  const std::string pattern = dir.write("p.txt", std::string(50, '.') + "\n");
  std::string text = HEADER;
  for (int i = 0; i < 50; ++i) {
    const std::string media = std::to_string(60 * i) + ".000000";
    text.append(std::to_string(i)).append(",").append(media).append(",").append(media);
    text.append(",10.000000,20.000000,0\n");
  }
  const std::string trace = dir.write("t.csv", text);
  const ProcessResult stray = pattern_tool(
      {"plot", "--format", "text", "--delay-trace", trace, pattern, dir.path("p.svg")});
  EXPECT_EQ(stray.status, 0) << stray.err;
  EXPECT_EQ(stray.err,
            "quarnel-pattern: warning: " + trace +
                " spans 2.96 s of media time, and the 50 frames of " + pattern +
                " 1 s at --frame-ms 20: they do not line up; packets that all last 60 ms "
                "(a word a packet) line up at --frame-ms 60\n");
  const ProcessResult fits = pattern_tool({"plot", "--format", "text", "--frame-ms", "60",
                                           "--delay-trace", trace, pattern, dir.path("p.svg")});
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(fits.err, "");
}

TEST(QuarnelPatternPlotDelay, RefusesMalformedTraces) {
  TempDir dir;
  const std::string pattern = dir.write("p.txt", std::string(50, '.') + "\n");
  const std::string good = trace(10, {});
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "t.csv: empty; a delay trace starts with the header '" +
               HEADER.substr(0, HEADER.size() - 1) + "'"},
      {"seq,media\n", "t.csv: line 1: the header is not"},
      {HEADER + "0,0,0,1,2\n", "t.csv: line 2: 5 fields where 6 are expected"},
      {HEADER + "0,0,0,1,2,0\n2,0,0,1,2,0\n", "t.csv: line 3: seq 2 where 1 is expected"},
      {HEADER + "0,0,0,1,2,2\n", "t.csv: line 2: late '2' is neither 0 nor 1"},
      {HEADER + "0,0,,1,2,0\n",
       "t.csv: line 2: a packet has arrival_ms, network_delay_ms and "
       "late all, or none of them"},
      {HEADER + "0,x,0,1,2,0\n", "t.csv: line 2: media_ms 'x' is not a number"},
      {HEADER + "0,0,0,1,inf,0\n", "t.csv: line 2: playout_delay_ms 'inf' is not a number"},
      {HEADER + std::string(600, '1') + "\n", "t.csv: line 2: longer than 512 bytes"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.write("t.csv", c.text);
    const ProcessResult r = pattern_tool(
        {"plot", "--format", "text", "--delay-trace", path, pattern, dir.path("p.svg")});
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("p.svg"));
  }
  const std::string path = dir.write("t.csv", good);
  const ProcessResult two = pattern_tool(
      {"plot", "--format", "text", "--delay-trace", path + "," + path, pattern, dir.path("p.svg")});
  EXPECT_EQ(two.status, 2);
  EXPECT_NE(two.err.find("2 delay traces for 1 patterns: each trace is drawn under a pattern's "
                         "strip"),
            std::string::npos)
      << two.err;
  const ProcessResult empty = pattern_tool({"plot", "--format", "text", "--delay-trace", path + ",",
                                            pattern, pattern, dir.path("p.svg")});
  EXPECT_EQ(empty.status, 2);
  EXPECT_NE(empty.err.find("--delay-trace takes paths separated by commas, none empty"),
            std::string::npos)
      << empty.err;
}

}  // namespace
}  // namespace quarnel::test

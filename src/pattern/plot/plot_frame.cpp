#include "pattern/plot/plot_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "pattern/plot/svg_text.h"
#include "pattern/plot/text_fit.h"

namespace quarnel {

namespace {

constexpr double TITLE_FONT = 15;
constexpr double TITLE_LINE = 19;
constexpr double LEGEND_FONT = 11;
constexpr double LEGEND_LINE = 16;

// The ticks of the time axis: 1, 2 or 5 times a power of ten seconds.
struct TimeTicks {
  double step = 1;
  std::uint64_t count = 0;  // the ticks after 0
  int decimals = 0;
};

// Dividing by the most ticks wanted and rounding the step up keeps the count within that limit.
// For 3000 frames of 20 ms on 700 pixels, the time is 60 s, 700 / 70 = 10 is cut to 8, 60 / 8 =
// 7.5 rises to a step of 10, and 6 ticks follow the one at 0.
TimeTicks time_ticks(const Layout& layout, double frame_ms) {
  TimeTicks ticks;
  const double seconds = static_cast<double>(layout.frames) * frame_ms / 1000.0;
  // Room for a label of a few digits every 70 pixels, at most 8.
  const double most = std::clamp(std::floor(layout.time_width / 70.0), 2.0, 8.0);
  ticks.step = nice_ceiling(seconds / most);
  // The tiny factor keeps the last tick when the quotient of an exact multiple comes out just
  // under a whole number, which floor would turn into one tick less.
  ticks.count = static_cast<std::uint64_t>(std::floor(seconds / ticks.step * (1.0 + 1e-9)));
  // One decimal for each power of ten the step lies below 1: 0.5 and 0.2 give 1, 0.05 gives 2, and
  // 1 or more gives 0. The small addend keeps a step such as 0.1 from falling to the next power by
  // a rounding error in log10.
  ticks.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(ticks.step) + 1e-9)));
  return ticks;
}

// The swatch is drawn later, when the item's place is known, so it comes as a function of its left
// edge and the baseline of its text.
struct LegendItem {
  double swatch;  // its width
  std::function<void(double x, double baseline)> draw_swatch;
  std::string text;
};

// A line 18 pixels long, drawn with `stroke` (its attributes), and its text.
LegendItem line_item(SvgWriter& svg, const char* stroke, std::string text) {
  return {18,
          [&svg, stroke](double x, double y) {
            svg.add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" %s/>\n", x, y - 4,
                    x + 18, y - 4, stroke);
          },
          std::move(text)};
}

}  // namespace

// With one line, y goes from 4 to 23, the baseline is at 22 and 27 is returned. The wrapping
// measures at the same font size as the text element uses, so the two must change together.
double draw_title(SvgWriter& svg, const std::string& title, const Layout& layout) {
  const std::vector<std::string> lines =
      wrap_text(well_formed_utf8(title), layout.width - PLOT_LEFT - PLOT_RIGHT, TITLE_FONT, true);
  double y = 4;
  for (const std::string& line : lines) {
    y += TITLE_LINE;
    svg.add("<text x=\"%.1f\" y=\"%.1f\" font-size=\"%.0f\" font-weight=\"bold\">", PLOT_LEFT,
            y - 1, TITLE_FONT);
    // The title may hold a percent sign, so it goes in as text and not as part of a format for
    // add.
    svg.add_text(svg_escape(line));
    svg.add("</text>\n");
  }
  return y + 4;
}

double draw_legend(SvgWriter& svg, const LegendContent& content, double top, const Layout& layout) {
  std::vector<LegendItem> items;
  items.push_back({38,
                   [&](double x, double y) {
                     for (int i = 0; i < 4; ++i) {
                       const int grey = 255 - (128 + 127 * i / 3);
                       svg.add(
                           "<rect x=\"%.1f\" y=\"%.1f\" width=\"8\" height=\"10\" "
                           "fill=\"#%02x%02x%02x\"/>\n",
                           x + 9.0 * i, y - 9, grey, grey, grey);
                     }
                   },
                   "erased: a pixel column's share of its frames, any (grey) to all (black)"});
  items.push_back(line_item(svg, "stroke=\"#000\" stroke-width=\"1.2\"",
                            "erasure rate, " + std::to_string(content.window) + "-frame window"));
  items.push_back(line_item(svg, "stroke=\"#666\" stroke-dasharray=\"5 3\"", "overall rate"));
  if (content.measure) {
    items.push_back({28,
                     [&](double x, double y) {
                       const char* fills[] = {"#000", "#7a7a7a", "#c4c4c4"};
                       for (int i = 0; i < 3; ++i) {
                         svg.add(
                             "<rect x=\"%.1f\" y=\"%.1f\" width=\"8\" height=\"10\" "
                             "fill=\"%s\"/>\n",
                             x + 9.0 * i, y - 9, fills[i]);
                       }
                     },
                     "log-spectral distance of erased, recovery and clean frames"});
  }
  items.push_back({8,
                   [&](double x, double y) {
                     svg.add(
                         "<rect x=\"%.1f\" y=\"%.1f\" width=\"8\" height=\"10\" fill=\"#333\"/>\n",
                         x, y - 9);
                   },
                   "bursts, gaps"});
  items.push_back(
      {8,
       [&](double x, double y) {
         svg.add(
             "<rect x=\"%.1f\" y=\"%.1f\" width=\"8\" height=\"10\" fill=\"#fff\" stroke=\"#000\" "
             "stroke-width=\"0.8\"/>\n",
             x, y - 9);
       },
       content.frames_per_packet > 1 ? "independent packet loss at the same rate"
                                     : "independent loss at the same rate"});
  if (content.reference != nullptr) {
    items.push_back({18,
                     [&](double x, double y) {
                       svg.add(
                           "<polyline fill=\"none\" stroke=\"#000\" stroke-width=\"1.6\" "
                           "stroke-dasharray=\"4 2\" points=\"%.1f,%.1f %.1f,%.1f %.1f,%.1f "
                           "%.1f,%.1f\"/>\n",
                           x, y, x, y - 9, x + 18, y - 9, x + 18, y);
                     },
                     "reference " + well_formed_utf8(*content.reference) +
                         ", scaled to each pattern's length"});
  }
  // Left to right, onto the next line when an item would pass the edge.
  const double right = layout.width - PLOT_RIGHT;
  double x = PLOT_LEFT;
  double y = top + LEGEND_LINE - 4;
  for (const LegendItem& item : items) {
    const double available = right - PLOT_LEFT - item.swatch - 4;
    const double size = fitting_size(item.text, available, LEGEND_FONT);
    const double wide = item.swatch + 4 + text_width(item.text, size);
    if (x > PLOT_LEFT && x + wide > right) {
      x = PLOT_LEFT;
      y += LEGEND_LINE;
    }
    item.draw_swatch(x, y);
    svg.add("<text x=\"%.1f\" y=\"%.1f\" font-size=\"%.1f\">", x + item.swatch + 4, y, size);
    svg.add_text(svg_escape(item.text));
    svg.add("</text>\n");
    x += wide + 16;
  }
  return y + 10;
}

void draw_time_grid(SvgWriter& svg, const Layout& layout, double top, double bottom,
                    double frame_ms) {
  const TimeTicks ticks = time_ticks(layout, frame_ms);
  for (std::uint64_t tick = 0; tick <= ticks.count; ++tick) {
    // The tick's time is turned into a frame number, which need not be whole, as x_of_frame
    // expects; frame_ms must therefore be above 0.
    const double x = layout.x_of_frame(static_cast<double>(tick) * ticks.step * 1000.0 / frame_ms);
    svg.add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#eee\"/>\n", x, top, x,
            bottom);
  }
}

// Three rows hang below the line: seconds at 16 pixels, frame numbers at 28 and the axis title at
// 44. They have to stay within AXIS_HEIGHT, which is 52.
void draw_time_axis(SvgWriter& svg, const Layout& layout, double y, double frame_ms) {
  const TimeTicks ticks = time_ticks(layout, frame_ms);
  svg.add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#000\"/>\n",
          layout.time_x, y, layout.time_x + layout.time_width, y);
  for (std::uint64_t tick = 0; tick <= ticks.count; ++tick) {
    const double t = static_cast<double>(tick) * ticks.step;
    const double frame = t * 1000.0 / frame_ms;
    const double x = layout.x_of_frame(frame);
    svg.add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#000\"/>\n", x, y, x,
            y + 5);
    svg.add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"10\">%.*f</text>\n", x,
            y + 16, ticks.decimals, t);
    // The frame number is rounded for the label but not for the place: with 30 ms frames, the tick
    // at 0.5 s stands at frame 16.67 and reads 17.
    svg.add(
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"9\" "
        "fill=\"#555\">%.0f</text>\n",
        x, y + 28, frame);
  }
  svg.add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-size=\"10\">s</text>\n",
          layout.time_x - 22, y + 16);
  svg.add(
      "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-size=\"9\" "
      "fill=\"#555\">frame</text>\n",
      layout.time_x - 22, y + 28);
  char title[96];
  std::snprintf(title, sizeof title, "time (seconds, %g ms frames; frame numbers below)", frame_ms);
  const double room = layout.time_width + PLOT_LEFT / 2;
  // The long title gives way to a short one when it would have to shrink below size 8; the short
  // one is then fitted to the same room.
  if (fitting_size(title, room, 10) < 8) {
    std::snprintf(title, sizeof title, "time (s, %g ms frames)", frame_ms);
  }
  svg.add(
      "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"%.1f\" "
      "fill=\"#444\">%s</text>\n",
      layout.time_x + layout.time_width / 2, y + 44, fitting_size(title, room, 10), title);
}

}  // namespace quarnel

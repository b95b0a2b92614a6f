#include "pattern/plot/plot_panel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "numbers/figures.h"
#include "pattern/plot/svg_text.h"
#include "pattern/plot/text_fit.h"

namespace quarnel {

namespace {

constexpr double HEADER_FONT = 12;
constexpr double SMALL_FONT = 11;

std::string counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The name, cut at its start ("...") until it is at most `width` wide.
std::string fitted_name(const std::string& name, double width) {
  std::string shown = well_formed_utf8(name);
  const std::string ellipsis = "\xE2\x80\xA6";
  bool cut = false;
  // The ellipsis counts towards the width only once something has been cut, so a name that just
  // fits stays whole.
  while (!shown.empty() && text_width((cut ? ellipsis : "") + shown, HEADER_FONT, true) > width) {
    std::size_t next = 1;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. Skipping them removes the whole
    // character; stopping earlier would leave broken text at the start.
    while (next < shown.size() && (static_cast<unsigned char>(shown[next]) & 0xC0U) == 0x80U) {
      ++next;
    }
    shown.erase(0, next);
    cut = true;
  }
  return cut ? ellipsis + shown : shown;
}

}  // namespace

// Any erased frame gives at least 129, so a lone one in a wide column stands out from white: a
// share of 0.001 gives 0.127, rounded up to 1. Half gives 128 + 64 = 192, and a full column 255.
int erased_darkness(double share) {
  if (share <= 0.0) {
    return 0;
  }
  return 128 + static_cast<int>(std::ceil(std::min(share, 1.0) * 127.0));
}

std::vector<HeaderLine> header_lines(const PlotSeries& series, const Layout& layout,
                                     double frame_ms) {
  const BurstStats& s = series.stats();
  std::string figures = counted(s.frames(), "frame", "frames") + ", " + std::to_string(s.erased()) +
                        " erased (" + format_fixed(s.erasure_rate_percent(), 3) + " %), " +
                        counted(s.bursts(), "burst", "bursts");
  if (const auto mean = s.mean_burst_length()) {
    figures +=
        ", mean " + format_fixed(*mean, 2) + ", longest " + std::to_string(s.longest_burst());
  }
  if (const auto burst_r = s.burst_r()) {
    figures += ", BurstR " + format_fixed(*burst_r, 2);
  }
  const GapBurstPartition& p = s.partition();
  std::string voip =
      "RFC 3611 (Gmin " + std::to_string(p.gmin()) + "): " + counted(p.bursts(), "burst", "bursts");
  if (const auto density = p.burst_density_percent()) {
    voip += ", burst density " + format_fixed(*density, 2) + " %";
  }
  if (const auto density = p.gap_density_percent()) {
    voip += ", gap density " + format_fixed(*density, 2) + " %";
  }
  if (const auto frames = p.mean_burst_frames()) {
    voip += ", mean burst " + format_fixed(*frames * frame_ms, 0) + " ms";
  }
  if (const auto frames = p.mean_gap_frames()) {
    voip += ", mean gap " + format_fixed(*frames * frame_ms, 0) + " ms";
  }
  const double width = layout.width - layout.time_x - PLOT_RIGHT;
  std::vector<HeaderLine> lines;
  const std::string name = fitted_name(series.name(), width);
  const double beside = text_width(name + "  ", HEADER_FONT, true);
  if (beside + text_width(figures, HEADER_FONT) <= width) {
    lines.push_back({name, "  " + figures});
  } else {
    lines.push_back({name, ""});
    for (std::string& line : wrap_text(figures, width, HEADER_FONT)) {
      lines.push_back({"", std::move(line)});
    }
  }
  for (std::string& line : wrap_text(voip, width, SMALL_FONT)) {
    lines.push_back({"", std::move(line), true});
  }
  return lines;
}

// Moves down by HEADER_LINE per line, the same step place_panel counts with. More lines than the
// place was made for would run into the strip.
void draw_header(SvgWriter& svg, const std::vector<HeaderLine>& lines, const PanelPlace& place,
                 const Layout& layout) {
  double y = place.top;
  for (const HeaderLine& line : lines) {
    y += HEADER_LINE;
    svg.add("<text x=\"%.1f\" y=\"%.1f\"%s>", layout.time_x, y - 2,
            line.small ? " font-size=\"11\" fill=\"#333\"" : "");
    if (!line.bold.empty()) {
      svg.add("<tspan font-weight=\"bold\">");
      // Names and figures may hold percent signs, so they go in as text and not as a format.
      svg.add_text(svg_escape(line.bold));
      svg.add("</tspan>");
    }
    svg.add_text(svg_escape(line.text));
    svg.add("</text>\n");
  }
}

void draw_strip(SvgWriter& svg, const std::vector<ErasureColumn>& columns, const PlotSeries& series,
                std::size_t index, const PanelPlace& place, const Layout& layout) {
  const double y = place.strip;
  // The box ends with the pattern's own last frame, so a pattern shorter than the longest input
  // shows a shorter strip.
  const double length = layout.x_of_frame(static_cast<double>(series.frames())) - layout.time_x;
  svg.add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-size=\"10\">erased</text>\n",
          layout.time_x - 6, y + STRIP_HEIGHT / 2 + 4);
  svg.add(
      "<rect id=\"strip-%zu\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#fff\" "
      "stroke=\"#999\"/>\n",
      index, layout.time_x, y, length, STRIP_HEIGHT);
  // Runs of columns of one shade are one mark.
  std::size_t at = 0;
  while (at < columns.size()) {
    const int shade = erased_darkness(columns[at].erased_share);
    std::size_t end = at + 1;
    // Shades are compared rather than shares, so columns whose small differences would not be
    // visible still merge, which keeps the picture small. White runs are passed over without a
    // mark, as the box is white already.
    while (end < columns.size() && erased_darkness(columns[end].erased_share) == shade) {
      ++end;
    }
    if (shade > 0) {
      const double x0 = layout.x_of_frame(columns[at].first_frame);
      const double x1 = layout.x_of_frame(columns[end - 1].end_frame);
      const int grey = 255 - shade;
      // One pixel is left free above and below for the border, and a very narrow run is widened to
      // 0.8 pixels so that it stays visible.
      svg.add(
          "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#%02x%02x%02x\"/>\n",
          x0, y + 1, std::max(x1 - x0, 0.8), STRIP_HEIGHT - 2, grey, grey, grey);
    }
    at = end;
  }
}

void draw_measure(SvgWriter& svg, const std::vector<MeasureColumn>& columns,
                  const PanelPlace& place, const Layout& layout) {
  const double y0 = place.measure;
  const double y1 = y0 + MEASURE_HEIGHT;
  const auto y_of = [&](double lsd) {
    // Distances above lsd_top are drawn at full height and do not leave the panel.
    return y1 - std::min(lsd / layout.lsd_top, 1.0) * MEASURE_HEIGHT;
  };
  svg.add(
      "<rect id=\"lsd\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
      "stroke=\"#999\"/>\n",
      layout.time_x, y0, layout.time_width, MEASURE_HEIGHT);
  svg.add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-size=\"10\">%g dB</text>\n",
          layout.time_x - 6, y0 + 7, layout.lsd_top);
  svg.add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-size=\"10\">LSD</text>\n",
          layout.time_x - 6, (y0 + y1) / 2 + 4);
  svg.add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-size=\"10\">0</text>\n",
          layout.time_x - 6, y1 + 3);
  // Clean frames lightest, under recovery, under erased: where concealment
  // fails stands out dark.
  static constexpr const char* FILLS[] = {"#c4c4c4", "#7a7a7a", "#000"};
  // One pass over the columns for each kind, so a later kind covers an earlier one even where
  // neighbouring bars overlap. A lighter bar that is taller still shows above the darker one.
  for (std::size_t kind = 0; kind < 3; ++kind) {
    for (const MeasureColumn& c : columns) {
      // A negative value means that the column has no frame of this kind; a distance of 0 is real
      // and gets a bar of 0.6 pixels.
      if (c.highest_lsd[kind] < 0) {
        continue;
      }
      const double x0 = layout.x_of_frame(c.first_frame);
      const double x1 = layout.x_of_frame(c.end_frame);
      const double top = y_of(c.highest_lsd[kind]);
      svg.add("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"/>\n", x0, top,
              std::max(x1 - x0, 0.8), std::max(y1 - top, 0.6), FILLS[kind]);
    }
  }
  // The erased frames, marked under the distances.
  std::size_t at = 0;
  while (at < columns.size()) {
    if (!columns[at].erased) {
      ++at;
      continue;
    }
    // Neighbouring erased columns become one mark, from the first one's start to the last one's
    // end. The marks use room that place_panel keeps free between this plot and the rate.
    std::size_t end = at + 1;
    while (end < columns.size() && columns[end].erased) {
      ++end;
    }
    const double x0 = layout.x_of_frame(columns[at].first_frame);
    const double x1 = layout.x_of_frame(columns[end - 1].end_frame);
    svg.add("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#000\"/>\n", x0,
            y1 + 2, std::max(x1 - x0, 0.8), MEASURE_MARKS);
    at = end;
  }
}

void draw_rate(SvgWriter& svg, const std::vector<ErasureColumn>& columns, const PlotSeries& series,
               std::size_t index, const PanelPlace& place, const Layout& layout) {
  const double y0 = place.rate;
  const double y1 = y0 + RATE_HEIGHT;
  // Not clamped, so rate_top must be above 0 and at least as high as the rates drawn, or the line
  // leaves its box.
  const auto y_of = [&](double rate) { return y1 - rate / layout.rate_top * RATE_HEIGHT; };
  svg.add(
      "<rect id=\"rate-%zu\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
      "stroke=\"#999\"/>\n",
      index, layout.time_x, y0, layout.time_width, RATE_HEIGHT);
  // Labels the bottom, the middle and the top: with rate_top at 0.2 they read 0 %, 10 % and 20 %.
  for (const double share : {0.0, 0.5, 1.0}) {
    svg.add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-size=\"10\">%g %%</text>\n",
            layout.time_x - 6, y_of(share * layout.rate_top) + 3.5,
            share * layout.rate_top * 100.0);
  }
  // Without columns the panel keeps its box and labels but gets no lines.
  if (columns.empty()) {
    return;
  }
  const double overall = series.stats().erasure_rate_percent() / 100.0;
  const double end = layout.x_of_frame(static_cast<double>(series.frames()));
  svg.add(
      "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#666\" "
      "stroke-dasharray=\"5 3\"/>\n",
      layout.time_x, y_of(overall), end, y_of(overall));
  // Null until the first point, so it also tells whether the polyline has been opened. Columns
  // before the window is full have no rate; if none has one, no element is written at all.
  const char* separator = nullptr;
  for (const ErasureColumn& c : columns) {
    if (!c.rate) {
      continue;
    }
    if (separator == nullptr) {
      svg.add("<polyline fill=\"none\" stroke=\"#000\" stroke-width=\"1.2\" points=\"");
      separator = "";
    }
    // The point stands at the middle of the column's frames. The separator is empty before the
    // first point and a space before the later ones.
    svg.add("%s%.1f,%.1f", separator, layout.x_of_frame((c.first_frame + c.end_frame) / 2),
            y_of(*c.rate));
    separator = " ";
  }
  // Closes the points attribute and the element, which is needed just when a point has opened
  // them.
  if (separator != nullptr) {
    svg.add("\"/>\n");
  }
}

}  // namespace quarnel

#include "pattern/plot/plot_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>

#include "pattern/plot/expected_bursts.h"
#include "pattern/plot/svg_text.h"

namespace quarnel {

namespace {

// The layout, in pixels. Panels stack under the title and the legend; in
// each, the strip and the rate share the time area on the left, the
// histogram sits on the right.
constexpr double LEFT = 64;
constexpr double RIGHT = 16;
constexpr double HISTOGRAM_GAP = 56;  // room for the histogram's counts
constexpr double HISTOGRAM_SHARE = 0.26;
constexpr double FIRST_PANEL = 56;
constexpr double PANEL_HEIGHT = 178;
constexpr double STRIP_TOP = 24;
constexpr double STRIP_HEIGHT = 26;
constexpr double RATE_TOP = 58;
constexpr double RATE_HEIGHT = 72;
constexpr double AXIS_HEIGHT = 58;
constexpr double LOWEST_COUNT = 0.1;  // the histogram's log scale starts here

// Appends printf-formatted text.
class Svg {
 public:
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[512];
    va_list args;
    va_start(args, format);
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start is just above.
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text_.append(line, static_cast<std::size_t>(std::min<int>(length, sizeof line - 1)));
  }
  void add_text(const std::string& text) { text_ += text; }
  [[nodiscard]] std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// 1, 2 or 5 times a power of ten, at least `value`.
double nice_ceiling(double value) {
  if (value <= 0.0) {
    return 1.0;
  }
  const double power = std::pow(10.0, std::floor(std::log10(value)));
  for (const double step : {1.0, 2.0, 5.0, 10.0}) {
    if (step * power >= value * (1.0 - 1e-12)) {
      return step * power;
    }
  }
  return 10.0 * power;
}

struct Layout {
  double width = 0;
  double time_x = LEFT;
  double time_width = 0;
  double histogram_x = 0;
  double histogram_width = 0;
  std::uint64_t frames = 1;  // of the longest pattern: the time axis
  double rate_top = 1;       // the rate plots' scale, 0 to 1
  double count_top = 10;     // the histograms' scale
  [[nodiscard]] double x_of_frame(double frame) const {
    return time_x + frame * time_width / static_cast<double>(frames);
  }
};

// One value for each pixel column of the series' own length, or one for
// each frame when the frames are fewer than the columns: the erased share
// and the mean window rate of the frames under it.
struct Column {
  double first_frame;
  double end_frame;
  double erased_share;
  std::optional<double> rate;  // none before the window is full
};

std::vector<Column> columns_of(const PlotSeries& series, const Layout& layout) {
  std::vector<Column> columns;
  const std::uint64_t frames = series.frames();
  if (frames == 0) {
    return columns;
  }
  const auto& erased = series.erased_bins();
  const auto& rate = series.rate_bins();
  const auto& rated = series.rated_bins();
  const auto mean_rate = [](double sum, double count) -> std::optional<double> {
    return count > 0 ? std::optional<double>(sum / count) : std::nullopt;
  };
  const double per_bin = static_cast<double>(series.frames_per_bin());
  if (static_cast<double>(layout.frames) <= layout.time_width) {
    // A frame a bin: every frame its own column.
    for (std::uint64_t f = 0; f < frames; ++f) {
      columns.push_back({static_cast<double>(f), static_cast<double>(f + 1),
                         static_cast<double>(erased[f]),
                         mean_rate(rate[f], static_cast<double>(rated[f]))});
    }
    return columns;
  }
  const double per_column = static_cast<double>(layout.frames) / layout.time_width;
  const double end = static_cast<double>(frames);
  std::size_t bin = 0;
  for (std::uint64_t column = 0;; ++column) {
    const double first = static_cast<double>(column) * per_column;
    if (first >= end) {
      break;
    }
    const double last = std::min(first + per_column, end);
    double weight = 0;
    double lost = 0;
    double rate_sum = 0;
    double rate_count = 0;
    // Bins are at most a column wide; a bin across a border counts in
    // both, by the share of its frames on each side.
    while (bin < erased.size()) {
      const double bin_first = static_cast<double>(bin) * per_bin;
      const double bin_last = std::min(bin_first + per_bin, end);
      const double overlap = std::min(bin_last, last) - std::max(bin_first, first);
      if (overlap > 1e-9 && bin_last > bin_first) {  // not a rounding sliver
        const double part = overlap / (bin_last - bin_first);
        weight += overlap;
        lost += part * static_cast<double>(erased[bin]);
        rate_sum += part * rate[bin];
        rate_count += part * static_cast<double>(rated[bin]);
      }
      if (bin_last > last || bin_last >= end) {
        break;
      }
      ++bin;
    }
    if (weight > 0) {
      columns.push_back({first, last, lost / weight, mean_rate(rate_sum, rate_count)});
    }
  }
  return columns;
}

std::string count_label(double count) {
  char text[32];
  if (count < 1.0) {
    std::snprintf(text, sizeof text, "%.1f", count);
  } else if (count <= 1e6) {
    std::snprintf(text, sizeof text, "%.0f", count);
  } else {
    std::snprintf(text, sizeof text, "1e%.0f", std::log10(count));
  }
  return text;
}

void draw_header(Svg& svg, const PlotSeries& series, double top, const Layout& layout) {
  const BurstStats& s = series.stats();
  char figures[256];
  std::snprintf(figures, sizeof figures, "%llu frames, %llu erased (%.3f %%), %llu bursts",
                static_cast<unsigned long long>(s.frames()),
                static_cast<unsigned long long>(s.erased()), s.erasure_rate_percent(),
                static_cast<unsigned long long>(s.bursts()));
  std::string line = figures;
  if (const auto mean = s.mean_burst_length()) {
    std::snprintf(figures, sizeof figures, ", mean %.2f, longest %llu", *mean,
                  static_cast<unsigned long long>(s.longest_burst()));
    line += figures;
  }
  if (const auto burst_r = s.burst_r()) {
    std::snprintf(figures, sizeof figures, ", BurstR %.2f", *burst_r);
    line += figures;
  }
  svg.add("<text x=\"%.1f\" y=\"%.1f\"><tspan font-weight=\"bold\">", layout.time_x, top + 14);
  svg.add_text(svg_escape(series.name()));
  svg.add("</tspan>  %s</text>\n", line.c_str());
}

void draw_strip(Svg& svg, const std::vector<Column>& columns, const PlotSeries& series,
                std::size_t index, double top, const Layout& layout) {
  const double y = top + STRIP_TOP;
  const double length = layout.x_of_frame(static_cast<double>(series.frames())) - layout.time_x;
  svg.add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-size=\"10\">erased</text>\n",
          layout.time_x - 6, y + STRIP_HEIGHT / 2 + 4);
  svg.add(
      "<rect id=\"strip-%zu\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#fff\" "
      "stroke=\"#999\"/>\n",
      index, layout.time_x, y, length, STRIP_HEIGHT);
  // Runs of columns of one shade are one mark: black for frames, greys for
  // shares (any loss at least the lightest grey, so none disappears).
  std::size_t at = 0;
  while (at < columns.size()) {
    const auto level = [&](std::size_t i) {
      return static_cast<int>(std::ceil(std::min(columns[i].erased_share, 1.0) * 255.0));
    };
    const int shade = level(at);
    std::size_t end = at + 1;
    while (end < columns.size() && level(end) == shade) {
      ++end;
    }
    if (shade > 0) {
      const double x0 = layout.x_of_frame(columns[at].first_frame);
      const double x1 = layout.x_of_frame(columns[end - 1].end_frame);
      const int grey = 255 - shade;
      svg.add(
          "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#%02x%02x%02x\"/>\n",
          x0, y + 1, std::max(x1 - x0, 0.5), STRIP_HEIGHT - 2, grey, grey, grey);
    }
    at = end;
  }
}

void draw_rate(Svg& svg, const std::vector<Column>& columns, const PlotSeries& series, double top,
               const Layout& layout, std::uint64_t window) {
  const double y0 = top + RATE_TOP;
  const double y1 = y0 + RATE_HEIGHT;
  const auto y_of = [&](double rate) { return y1 - rate / layout.rate_top * RATE_HEIGHT; };
  svg.add(
      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
      "stroke=\"#999\"/>\n",
      layout.time_x, y0, layout.time_width, RATE_HEIGHT);
  for (const double share : {0.0, 0.5, 1.0}) {
    svg.add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-size=\"10\">%g %%</text>\n",
            layout.time_x - 6, y_of(share * layout.rate_top) + 3.5,
            share * layout.rate_top * 100.0);
  }
  svg.add(
      "<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" fill=\"#444\">erasure rate, %llu-frame "
      "window</text>\n",
      layout.time_x + 4, y0 + 11, static_cast<unsigned long long>(window));
  if (columns.empty()) {
    return;
  }
  const double overall = series.stats().erasure_rate_percent() / 100.0;
  const double end = layout.x_of_frame(static_cast<double>(series.frames()));
  svg.add(
      "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#666\" "
      "stroke-dasharray=\"5 3\"/>\n",
      layout.time_x, y_of(overall), end, y_of(overall));
  const char* separator = nullptr;
  for (const Column& c : columns) {
    if (!c.rate) {
      continue;
    }
    if (separator == nullptr) {
      svg.add("<polyline fill=\"none\" stroke=\"#000\" stroke-width=\"1.2\" points=\"");
      separator = "";
    }
    svg.add("%s%.1f,%.1f", separator, layout.x_of_frame((c.first_frame + c.end_frame) / 2),
            y_of(*c.rate));
    separator = " ";
  }
  if (separator != nullptr) {
    svg.add("\"/>\n");
  }
}

void draw_histogram(Svg& svg, const PlotSeries& series, std::size_t index, double top,
                    const Layout& layout, std::uint64_t max_burst) {
  const BurstStats& s = series.stats();
  const double y0 = top + STRIP_TOP;
  const double y1 = top + RATE_TOP + RATE_HEIGHT;
  const double span = std::log10(layout.count_top) - std::log10(LOWEST_COUNT);
  const auto y_of = [&](double count) {
    return y1 - (std::log10(count) - std::log10(LOWEST_COUNT)) / span * (y1 - y0);
  };
  const double x = layout.histogram_x;
  const double width = layout.histogram_width;
  const std::uint64_t categories = max_burst + 1;
  const double bar = width / static_cast<double>(categories);
  for (int decade = 0;; ++decade) {
    const double count = LOWEST_COUNT * std::pow(10.0, decade);
    if (count > layout.count_top * 1.0001) {
      break;
    }
    svg.add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n", x,
            y_of(count), x + width, y_of(count));
    svg.add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-size=\"10\">%s</text>\n", x - 5,
            y_of(count) + 3.5, count_label(count).c_str());
  }
  svg.add(
      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
      "stroke=\"#999\"/>\n",
      x, y0, width, y1 - y0);
  const double rate = s.erasure_rate_percent() / 100.0;
  std::uint64_t counted = 0;
  double expected_counted = 0;
  const std::uint64_t label_every =
      std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(18.0 / bar)));
  for (std::uint64_t k = 1; k <= categories; ++k) {
    const bool longer = k == categories;
    const std::uint64_t observed = longer ? s.bursts() - counted : s.bursts_of_length(k);
    const double expected = longer ? expected_bursts(s.frames(), rate) - expected_counted
                                   : expected_bursts_of_length(s.frames(), rate, k);
    counted += observed;
    expected_counted += expected;
    const double left = x + static_cast<double>(k - 1) * bar;
    if (observed > 0) {
      const double top_y = y_of(static_cast<double>(observed));
      svg.add(
          "<rect id=\"bar-%zu-%s%llu\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
          "fill=\"#333\"/>\n",
          index, longer ? "over-" : "", static_cast<unsigned long long>(longer ? max_burst : k),
          left + 0.12 * bar, top_y, 0.42 * bar, y1 - top_y);
    }
    if (expected >= LOWEST_COUNT) {
      const double top_y = y_of(std::min(expected, layout.count_top));
      svg.add(
          "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#fff\" "
          "stroke=\"#000\" stroke-width=\"0.8\"/>\n",
          left + 0.56 * bar, top_y, 0.32 * bar, y1 - top_y);
    }
    if ((k - 1) % label_every == 0 || longer) {
      svg.add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"10\">%s%llu</text>\n",
              left + bar / 2, y1 + 13, longer ? "&gt;" : "",
              static_cast<unsigned long long>(longer ? max_burst : k));
    }
  }
  svg.add(
      "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"10\" fill=\"#444\">burst "
      "length (frames); bursts, log scale</text>\n",
      x + width / 2, y1 + 27);
}

// The ticks of the time axis: 1, 2 or 5 times a power of ten seconds.
struct TimeTicks {
  double step = 1;
  std::uint64_t count = 0;  // the ticks after 0
  int decimals = 0;
};

TimeTicks time_ticks(const Layout& layout, double frame_ms) {
  TimeTicks ticks;
  const double seconds = static_cast<double>(layout.frames) * frame_ms / 1000.0;
  ticks.step = nice_ceiling(seconds / 8.0);
  ticks.count = static_cast<std::uint64_t>(std::floor(seconds / ticks.step * (1.0 + 1e-9)));
  ticks.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(ticks.step) + 1e-9)));
  return ticks;
}

// Grid lines at the ticks, through every rate plot, under what is drawn.
void draw_time_grid(Svg& svg, const Layout& layout, std::size_t panels, double frame_ms) {
  const TimeTicks ticks = time_ticks(layout, frame_ms);
  for (std::uint64_t tick = 0; tick <= ticks.count; ++tick) {
    const double x = layout.x_of_frame(static_cast<double>(tick) * ticks.step * 1000.0 / frame_ms);
    for (std::size_t p = 0; p < panels; ++p) {
      const double top = FIRST_PANEL + static_cast<double>(p) * PANEL_HEIGHT;
      svg.add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#eee\"/>\n", x,
              top + RATE_TOP, x, top + RATE_TOP + RATE_HEIGHT);
    }
  }
}

// Seconds and frames under the last panel.
void draw_time_axis(Svg& svg, const Layout& layout, double y, double frame_ms) {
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
  svg.add(
      "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"10\" fill=\"#444\">time "
      "(seconds, %g ms frames; frame numbers below)</text>\n",
      layout.time_x + layout.time_width / 2, y + 44, frame_ms);
}

void draw_legend(Svg& svg, double y) {
  double x = LEFT;
  const auto label = [&](const char* text) {
    svg.add("<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\">%s</text>\n", x, y, text);
    x += 6.0 * static_cast<double>(std::char_traits<char>::length(text)) + 18;
  };
  svg.add("<rect x=\"%.1f\" y=\"%.1f\" width=\"10\" height=\"10\" fill=\"#000\"/>\n", x, y - 9);
  x += 14;
  label("erased frames (grey: share of a pixel's frames)");
  svg.add(
      "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#666\" "
      "stroke-dasharray=\"5 3\"/>\n",
      x, y - 4, x + 18, y - 4);
  x += 22;
  label("overall rate");
  svg.add("<rect x=\"%.1f\" y=\"%.1f\" width=\"8\" height=\"10\" fill=\"#333\"/>\n", x, y - 9);
  x += 12;
  label("bursts");
  svg.add(
      "<rect x=\"%.1f\" y=\"%.1f\" width=\"8\" height=\"10\" fill=\"#fff\" stroke=\"#000\" "
      "stroke-width=\"0.8\"/>\n",
      x, y - 9);
  x += 12;
  label("independent loss at the same rate");
}

// The geometry, and the time axis: the longest pattern's frames.
Layout layout_of(const std::vector<PlotSeries>& series, const PlotSettings& settings) {
  Layout layout;
  layout.width = settings.width;
  layout.histogram_width = std::round(layout.width * HISTOGRAM_SHARE);
  layout.time_width = layout.width - LEFT - RIGHT - HISTOGRAM_GAP - layout.histogram_width;
  layout.histogram_x = LEFT + layout.time_width + HISTOGRAM_GAP;
  for (const PlotSeries& s : series) {
    layout.frames = std::max(layout.frames, s.frames());
  }
  return layout;
}

// The scales every panel shares: the rate plots' and the histograms'.
void set_scales(Layout& layout, const std::vector<PlotSeries>& series,
                const std::vector<std::vector<Column>>& columns) {
  double highest_rate = 0;
  double highest_count = 1;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const PlotSeries& s = series[i];
    for (const Column& c : columns[i]) {
      highest_rate = std::max(highest_rate, c.rate.value_or(0.0));
    }
    const double rate = s.stats().erasure_rate_percent() / 100.0;
    highest_count = std::max(highest_count, static_cast<double>(s.stats().bursts()));
    highest_count = std::max(highest_count, expected_bursts_of_length(s.frames(), rate, 1));
  }
  layout.rate_top = std::min(1.0, nice_ceiling(std::max(highest_rate, 0.01) * 100.0) / 100.0);
  layout.count_top = std::max(10.0, std::pow(10.0, std::ceil(std::log10(highest_count) - 1e-9)));
}

}  // namespace

std::size_t plot_bin_capacity(unsigned width) noexcept { return 2 * std::size_t{width}; }

std::string draw_plot(const std::vector<PlotSeries>& series, const PlotSettings& settings) {
  Layout layout = layout_of(series, settings);
  std::vector<std::vector<Column>> columns;
  columns.reserve(series.size());
  for (const PlotSeries& s : series) {
    columns.push_back(columns_of(s, layout));
  }
  set_scales(layout, series, columns);
  const double height =
      FIRST_PANEL + static_cast<double>(series.size()) * PANEL_HEIGHT + AXIS_HEIGHT;
  Svg svg;
  svg.add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  svg.add(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%u\" height=\"%.0f\" "
      "viewBox=\"0 0 %u %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
      settings.width, height, settings.width, height);
  svg.add("<title>");
  svg.add_text(svg_escape(settings.title.empty() ? "frame-erasure patterns" : settings.title));
  svg.add("</title>\n<rect width=\"%u\" height=\"%.0f\" fill=\"#fff\"/>\n", settings.width, height);
  if (!settings.title.empty()) {
    svg.add("<text x=\"%.1f\" y=\"22\" font-size=\"15\" font-weight=\"bold\">", LEFT);
    svg.add_text(svg_escape(settings.title));
    svg.add("</text>\n");
  }
  draw_legend(svg, 42);
  draw_time_grid(svg, layout, series.size(), settings.frame_ms);
  for (std::size_t i = 0; i < series.size(); ++i) {
    const double top = FIRST_PANEL + static_cast<double>(i) * PANEL_HEIGHT;
    svg.add("<g id=\"panel-%zu\">\n", i + 1);
    draw_header(svg, series[i], top, layout);
    draw_strip(svg, columns[i], series[i], i + 1, top, layout);
    draw_rate(svg, columns[i], series[i], top, layout, settings.window);
    draw_histogram(svg, series[i], i + 1, top, layout, settings.max_burst);
    svg.add("</g>\n");
  }
  draw_time_axis(svg, layout, FIRST_PANEL + static_cast<double>(series.size()) * PANEL_HEIGHT + 6,
                 settings.frame_ms);
  svg.add("</svg>\n");
  return svg.take();
}

}  // namespace quarnel

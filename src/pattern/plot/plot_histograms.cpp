/*
 * Draws a panel's burst and gap histograms as SVG, with bars for the pattern's counts, boxes for
 * the counts independent loss would give and an optional dashed outline for a reference. Counts
 * from BurstStats are sorted into slots, turned into heights by one logarithmic Scale and drawn
 * slot by slot. Both histograms use the same Scale, and its top comes from the Layout, so heights
 * can be compared between them and between panels. Outlines come after the slots, because later
 * SVG shapes cover earlier ones.
 */
#include "pattern/plot/plot_histograms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pattern/plot/expected_bursts.h"
#include "pattern/plot/text_fit.h"

namespace quarnel {

namespace {

// Above a million just the power of ten is kept, so 1e7 reads 1e7 but a count between two powers
// would be rounded to one of them. That suits the decade lines, which are what it labels.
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

// 2^bin, shortened: 1, 2, ..., 512, 1k, 2k, ..., 1M, ...
std::string gap_label(unsigned bin) {
  static constexpr const char* UNITS[] = {"", "k", "M", "G", "T", "P", "E"};
  return std::to_string(std::uint64_t{1} << (bin % 10)) + UNITS[bin / 10];
}

double rate_of(const BurstStats& units) { return units.erasure_rate_percent() / 100.0; }

// Maps a count to a y that rises by equal steps for equal factors. With top_count 1000 the span
// from 0.1 is 4 decades, so a count of 10, two decades up, lies at half the height. Starting below
// 1 gives a single burst a bar of one decade and not a flat line.
struct Scale {
  double bottom;  // y of LOWEST_COUNT
  double height;
  double top_count;
  [[nodiscard]] double y_of(double count) const {
    const double span = std::log10(top_count) - std::log10(LOWEST_COUNT);
    // The logarithm of 0 has no finite value, so low counts are lifted to the bottom of the scale,
    // and high ones are held at its top. top_count must be above LOWEST_COUNT, or the clamp has no
    // valid range and the span is not positive.
    const double clamped = std::clamp(count, LOWEST_COUNT, top_count);
    return bottom - (std::log10(clamped) - std::log10(LOWEST_COUNT)) / span * height;
  }
};

// A histogram's title under it, shrunk to its width and a little more.
void axis_title(SvgWriter& svg, const std::string& title, double x, double width, double y) {
  svg.add(
      "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"%.1f\" "
      "fill=\"#444\">%s</text>\n",
      x + width / 2, y, fitting_size(title, width + BETWEEN_HISTOGRAMS, 10), title.c_str());
}

// The frame of one histogram: decade lines and the box.
void draw_frame(SvgWriter& svg, const char* id, double x, double width, const Scale& scale,
                bool labels) {
  for (int decade = 0;; ++decade) {
    const double count = LOWEST_COUNT * std::pow(10.0, decade);
    // The margin keeps the line at the top of the scale when pow and the product land slightly
    // above top_count; y_of then clamps it onto the box.
    if (count > scale.top_count * 1.0001) {
      break;
    }
    svg.add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n", x,
            scale.y_of(count), x + width, scale.y_of(count));
    if (labels) {
      svg.add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-size=\"10\">%s</text>\n", x - 5,
              scale.y_of(count) + 3.5, count_label(count).c_str());
    }
  }
  svg.add(
      "<rect id=\"%s\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
      "stroke=\"#999\"/>\n",
      id, x, scale.bottom - scale.height, width, scale.height);
}

// One slot: the pattern's bar, independent loss's box beside it.
void draw_slot(SvgWriter& svg, const char* id, double left, double slot, const Scale& scale,
               std::uint64_t observed, double expected) {
  if (observed > 0) {
    const double top = scale.y_of(static_cast<double>(observed));
    svg.add(
        "<rect id=\"%s\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#333\"/>\n",
        id, left + 0.12 * slot, top, 0.42 * slot, scale.bottom - top);
  }
  if (expected >= LOWEST_COUNT) {
    const double top = scale.y_of(expected);
    svg.add(
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#fff\" "
        "stroke=\"#000\" stroke-width=\"0.8\"/>\n",
        left + 0.56 * slot, top, 0.32 * slot, scale.bottom - top);
  }
}

// The reference's counts as a step outline over the slots.
void draw_outline(SvgWriter& svg, const char* id, double x, double slot,
                  const std::vector<double>& counts, const Scale& scale) {
  svg.add(
      "<polyline id=\"%s\" fill=\"none\" stroke=\"#000\" stroke-width=\"1.6\" "
      "stroke-dasharray=\"4 2\" points=\"%.1f,%.1f",
      id, x, scale.bottom);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double y = counts[i] >= LOWEST_COUNT ? scale.y_of(counts[i]) : scale.bottom;
    const double left = x + static_cast<double>(i) * slot;
    svg.add(" %.1f,%.1f %.1f,%.1f", left, y, left + slot, y);
  }
  svg.add(" %.1f,%.1f\"/>\n", x + static_cast<double>(counts.size()) * slot, scale.bottom);
}

// The bursts of `units` by slot: 1 to max_burst, then the longer ones.
std::vector<double> burst_slots(const BurstStats& units, std::uint64_t max_burst, double scale) {
  std::vector<double> counts;
  std::uint64_t counted = 0;
  for (std::uint64_t k = 1; k <= max_burst; ++k) {
    counts.push_back(static_cast<double>(units.bursts_of_length(k)) * scale);
    counted += units.bursts_of_length(k);
  }
  counts.push_back(static_cast<double>(units.bursts() - counted) * scale);
  return counts;
}

}  // namespace

double independent_bursts(const BurstStats& units, std::uint64_t length) {
  return expected_bursts_of_length(units.frames(), rate_of(units), length);
}

// Bin 3 covers the gaps of 8 to 15. In bin 63 doubling wraps to 0 and subtracting 1 gives the
// largest 64-bit value, which is the right upper end.
double independent_gaps(const BurstStats& units, unsigned bin) {
  const std::uint64_t shortest = std::uint64_t{1} << bin;
  return expected_gaps(units.frames(), rate_of(units), shortest, 2 * shortest - 1);
}

// inputs.units must be set, while a null reference just leaves out the outlines. The index goes
// into the ids of the shapes, so it has to differ between panels for the ids to be unique in the
// picture.
void draw_histograms(SvgWriter& svg, const HistogramInputs& inputs, std::size_t index,
                     const PanelPlace& place, const Layout& layout) {
  const BurstStats& units = *inputs.units;
  // The histograms start level with the strip. Their height is that of strip, spacing and rate
  // together, so without a measure plot they end level with the rate plot.
  const Scale scale{place.strip + HISTOGRAM_HEIGHT, HISTOGRAM_HEIGHT, layout.count_top};
  const double label_y = scale.bottom + 13;
  const char* unit = inputs.frames_per_packet > 1 ? "packets" : "frames";
  char id[64];

  // Bursts.
  std::snprintf(id, sizeof id, "bursts-%zu", index);
  draw_frame(svg, id, layout.burst_x, layout.burst_width, scale, true);
  const std::uint64_t slots = inputs.max_burst + 1;
  const double slot = layout.burst_width / static_cast<double>(slots);
  // Labels need about 24 pixels each: slots of 15 pixels give 24 / 15 = 1.6, rounded up to every
  // second slot.
  const std::uint64_t label_every =
      std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(24.0 / slot)));
  const std::vector<double> observed = burst_slots(units, inputs.max_burst, 1.0);
  double expected_counted = 0;
  for (std::uint64_t k = 1; k <= slots; ++k) {
    const bool longer = k == slots;
    // The last slot takes the expected total less what the slots before it have used, so the loop
    // must run upwards and add to expected_counted as it goes. A remainder that rounding leaves
    // slightly below 0 is not drawn.
    const double expected = longer
                                ? expected_bursts(units.frames(), rate_of(units)) - expected_counted
                                : independent_bursts(units, k);
    expected_counted += expected;
    const double left = layout.burst_x + static_cast<double>(k - 1) * slot;
    std::snprintf(id, sizeof id, "bar-%zu-%s%llu", index, longer ? "over-" : "",
                  static_cast<unsigned long long>(longer ? inputs.max_burst : k));
    draw_slot(svg, id, left, slot, scale, static_cast<std::uint64_t>(observed[k - 1]), expected);
    // The last slot is labelled in any case, and a regular label too close before it is dropped.
    // With 11 slots and a label every 3, the lengths 1, 4 and 7 are shown, 10 is left out and >10
    // closes the row.
    if (longer || ((k - 1) % label_every == 0 && slots - k >= label_every)) {
      svg.add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"10\">%s%llu</text>\n",
              left + slot / 2, label_y, longer ? "&gt;" : "",
              static_cast<unsigned long long>(longer ? inputs.max_burst : k));
    }
  }
  if (inputs.reference != nullptr) {
    std::snprintf(id, sizeof id, "reference-bursts-%zu", index);
    draw_outline(svg, id, layout.burst_x, slot,
                 burst_slots(*inputs.reference, inputs.max_burst, inputs.reference_scale), scale);
  }
  std::string burst_title = std::string("burst length (") + unit;
  if (inputs.frames_per_packet > 1) {
    burst_title += " of " + std::to_string(inputs.frames_per_packet) + " frames";
  }
  burst_title += ")";
  axis_title(svg, burst_title, layout.burst_x, layout.burst_width, label_y + 14);
  // The counts' title, up the left side.
  const double title_x = layout.burst_x - 44;
  const double title_y = scale.bottom - scale.height / 2;
  svg.add(
      "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"10\" fill=\"#444\" "
      "transform=\"rotate(-90 %.1f %.1f)\">count, log scale</text>\n",
      title_x, title_y, title_x, title_y);

  // Gaps.
  std::snprintf(id, sizeof id, "gaps-%zu", index);
  // No count labels here, since those of the burst histogram hold for this one too.
  draw_frame(svg, id, layout.gap_x, layout.gap_width, scale, false);
  const double bin_width = layout.gap_width / static_cast<double>(layout.gap_bins);
  const unsigned gap_label_every = std::max(1U, static_cast<unsigned>(std::ceil(24.0 / bin_width)));
  std::vector<double> reference_gaps;
  for (unsigned bin = 0; bin < layout.gap_bins; ++bin) {
    const double left = layout.gap_x + static_cast<double>(bin) * bin_width;
    std::snprintf(id, sizeof id, "gap-%zu-%u", index, bin);
    draw_slot(svg, id, left, bin_width, scale, units.gaps_in_bin(bin),
              independent_gaps(units, bin));
    if (bin % gap_label_every == 0) {
      svg.add("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"10\">%s</text>\n",
              left + bin_width / 2, label_y, gap_label(bin).c_str());
    }
    if (inputs.reference != nullptr) {
      // Gathered here but drawn after the loop, so that the outline lies over the bars of all
      // bins.
      reference_gaps.push_back(static_cast<double>(inputs.reference->gaps_in_bin(bin)) *
                               inputs.reference_scale);
    }
  }
  if (inputs.reference != nullptr) {
    std::snprintf(id, sizeof id, "reference-gaps-%zu", index);
    draw_outline(svg, id, layout.gap_x, bin_width, reference_gaps, scale);
  }
  const std::string gap_title = std::string("gap length (") + unit + "; 1, 2-3, 4-7, ...)";
  axis_title(svg,
             fitting_size(gap_title, layout.gap_width + BETWEEN_HISTOGRAMS, 10) >= 8
                 ? gap_title
                 : std::string("gaps (") + unit + ", log bins)",
             layout.gap_x, layout.gap_width, label_y + 14);
}

}  // namespace quarnel

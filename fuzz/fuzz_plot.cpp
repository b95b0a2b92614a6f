// The plot's text inputs on arbitrary bytes: the measure CSV reader, and
// the title and names that the picture escapes and wraps. Checked: rows
// come numbered from 0 without a hole and with a distance that is a
// number from 0; escaped text holds only ASCII without the XML specials
// or forbidden controls; wrapped lines are well-formed UTF-8 that
// together hold every character; the picture is drawn whatever the text;
// the rate counted by runs and frame by frame gives the same bins and the
// same picture.
//
// Input layout: the whole input is the measure file; its first 200 bytes
// are the title, the pattern's frames are its bytes' lowest bits, and
// bytes 1 and 2 set the rate's window (1 to 1,024 frames).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "memory_file.h"
#include "pattern/plot/measure_csv.h"
#include "pattern/plot/measure_series.h"
#include "pattern/plot/plot_series.h"
#include "pattern/plot/plot_svg.h"
#include "pattern/plot/svg_text.h"
#include "pattern/plot/text_fit.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

bool escaped_cleanly(const std::string& text) {
  return std::ranges::all_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && c != '<' && c != '>' && c != '"' && c != '\'' &&
           (byte >= 0x20 || c == '\t' || c == '\n' || c == '\r');
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quarnel::fuzzing::MemoryFile file;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  quarnel::MeasureSeries measure("m.csv", 64);
  std::uint64_t rows = 0;
  const std::string mistake =
      quarnel::read_measure_csv(file.reset(bytes), "m.csv", [&](const quarnel::MeasureRow& row) {
        require(row.frame == rows, "rows numbered from 0 without a hole");
        require(!row.lsd_db || (std::isfinite(*row.lsd_db) && *row.lsd_db >= 0),
                "a distance is a number from 0");
        measure.add(row);
        ++rows;
      });
  require(mistake.empty() || mistake.rfind("m.csv: ", 0) == 0, "a mistake names the file");

  const std::string title = bytes.substr(0, 200);
  require(escaped_cleanly(quarnel::svg_escape(title)), "escaped text is plain ASCII");
  const std::string well_formed = quarnel::well_formed_utf8(title);
  require(quarnel::well_formed_utf8(well_formed) == well_formed, "well-formed stays as it is");
  std::string joined;
  for (const std::string& line : quarnel::wrap_text(well_formed, 120, 15, true)) {
    require(quarnel::well_formed_utf8(line) == line, "a line is whole characters");
    joined += line;
  }
  std::string kept;  // what wrapping may drop: spaces and line ends
  for (const char c : well_formed) {
    if (c != ' ' && c != '\n' && c != '\r') {
      kept += c;
    }
  }
  std::string joined_kept;
  for (const char c : joined) {
    if (c != ' ' && c != '\r') {
      joined_kept += c;
    }
  }
  require(joined_kept == kept, "wrapping keeps every character");

  std::vector<unsigned char> frames;
  for (const char c : bytes) {
    frames.push_back(static_cast<unsigned char>(c) & 1U);
  }
  // The rate both ways, over a window from 1 to 1,024 frames: the same
  // bins, and the same picture.
  const std::uint64_t window = size > 2 ? 1 + std::uint64_t{data[1]} * 4 + (data[2] & 3U) : 5;
  std::vector<quarnel::PlotSeries> series;
  std::vector<quarnel::PlotSeries> plain;
  for (auto* const each : {&series, &plain}) {
    const quarnel::RateMethod method =
        each == &series ? quarnel::RateMethod::runs : quarnel::RateMethod::frames;
    each->emplace_back(title, quarnel::plot_bin_capacity(480), window, 1 + size % 3, method);
    for (std::size_t at = 0; at < frames.size(); at += 1000) {
      each->back().add(frames.data() + at, std::min<std::size_t>(1000, frames.size() - at));
    }
    each->back().finish();
  }
  const auto& bins = series.back().timeline().bins();
  const auto& plain_bins = plain.back().timeline().bins();
  for (std::size_t i = 0; i < bins.size(); ++i) {
    require(bins[i].erased == plain_bins[i].erased && bins[i].in_window == plain_bins[i].in_window,
            "the rate by runs is the rate frame by frame");
  }
  quarnel::PlotSettings settings;
  settings.title = title;
  settings.width = 480;
  settings.window = window;
  settings.frames_per_packet = 1 + size % 3;
  const std::string svg = quarnel::draw_plot(series, &series.front(), &measure, settings);
  require(svg == quarnel::draw_plot(plain, &plain.front(), &measure, settings),
          "the picture is the same either way");
  require(svg.size() < 4'000'000, "the picture's size follows the width");
  require(escaped_cleanly(
              svg.substr(svg.find("<title>") + 7, svg.find("</title>") - svg.find("<title>") - 7)),
          "the title element is escaped");
  return 0;
}

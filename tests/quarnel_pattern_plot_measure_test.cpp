// quarnel-pattern plot --measure on what quarnel-pattern measure writes:
// the two programs agree on the per-frame file, and the picture marks the
// frames the pattern erased.

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/programs.h"
#include "support/test_files.h"
#include "support/wav_file.h"

namespace quarnel::test {
namespace {

TEST(QuarnelPatternPlotMeasure, DrawsWhatMeasureWrites) {
  TempDir dir;
  constexpr std::size_t FRAME = 160;  // 20 ms at 8 kHz
  constexpr std::size_t FRAMES = 300;
  // Erased frames 40, 150 to 153 and 260; the decoder's output is the
  // reference, muted where the pattern erases.
  std::string text(FRAMES, '.');
  text[40] = text[150] = text[151] = text[152] = text[153] = text[260] = 'X';
  const std::string pattern = dir.write("p.txt", text + "\n");
  ASSERT_EQ(pattern_tool({"convert", "--from", "text", "--to", "g192", pattern, dir.path("p.192")})
                .status,
            0);
  const std::vector<double> ref = white_noise(FRAMES * FRAME, 0.3);
  std::vector<double> deg = ref;
  for (std::size_t f = 0; f < FRAMES; ++f) {
    for (std::size_t k = 0; text[f] == 'X' && k < FRAME; ++k) {
      deg[f * FRAME + k] *= 0.01;
    }
  }
  const std::string ref_path = dir.write("ref.wav", wav_bytes(ref, 8000));
  const std::string deg_path = dir.write("deg.wav", wav_bytes(deg, 8000));
  const ProcessResult measured = pattern_tool(
      {"measure", "--frames-out", dir.path("m.csv"), dir.path("p.192"), ref_path, deg_path});
  ASSERT_EQ(measured.status, 0) << measured.err;

  const ProcessResult plotted =
      pattern_tool({"plot", "--measure", dir.path("m.csv"), dir.path("p.192"), dir.path("m.svg")});
  ASSERT_EQ(plotted.status, 0) << plotted.err;
  const std::string svg = dir.read("m.svg");
  EXPECT_NE(svg.find("id=\"lsd\""), std::string::npos);
  // One mark for each run of erased frames, under the distances.
  std::size_t marks = 0;
  for (std::size_t at = 0; (at = svg.find("height=\"5.0\" fill=\"#000\"", at)) != std::string::npos;
       ++at) {
    ++marks;
  }
  EXPECT_EQ(marks, 3U);
}

}  // namespace
}  // namespace quarnel::test

// quarnel-pattern measure in the loop it is made for, with real tools as
// black boxes: espeak-ng speaks a text, sox makes it 8 kHz mono and encodes
// it as an AMR storage file, quarnel erases frames by patterns of
// quarnel-pattern generate at 1, 3 and 10 % (random and in bursts), and sox
// and GStreamer decode. Each comparison allows for sampling error: the
// frames of a class are a sample, and a difference counts only beyond
// three standard errors of it.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

// Why the loop cannot run here, or "".
std::string missing_tools() {
  if (!shell_succeeds("command -v espeak-ng")) {
    return "espeak-ng is not installed";
  }
  if (!shell_succeeds("sox -h | grep -q 'amr-nb'")) {
    return "sox without AMR-NB (libsox-fmt-all) is not installed";
  }
  if (!shell_succeeds("gst-inspect-1.0 amrnbdec") || !shell_succeeds("gst-inspect-1.0 amrparse") ||
      !shell_succeeds("gst-inspect-1.0 wavenc")) {
    return "GStreamer's amrnbdec, amrparse and wavenc (gstreamer1.0-tools, "
           "gstreamer1.0-plugins-ugly, gstreamer1.0-plugins-good) are not installed";
  }
  return "";
}

// About three minutes of speech: sentences in an order of their own.
std::string speech_text() {
  const std::vector<std::string> sentences = {
      "The decoder hides a lost frame by repeating the last one it heard.",
      "Every packet travels across a busy network and some arrive too late.",
      "Engineers listen to the same sentence again and again.",
      "A burst of losses is harder to hide than a single missing frame.",
      "Quiet pauses between the words carry almost nothing at all.",
      "When the voice rises, the spectrum changes from frame to frame.",
      "She measured how much worse each call sounded after the storm.",
      "Seven thin birds crossed the grey river before the morning rain.",
      "Numbers alone never tell the whole story of a conversation.",
      "Please read the forty seventh line of the report aloud.",
  };
  std::string text;
  std::uint32_t state = 7;
  for (int i = 0; i < 90; ++i) {
    state = state * 1664525U + 1013904223U;
    text += sentences[(state >> 16) % sentences.size()] + " ";
  }
  return text;
}

struct Sample {
  double sum = 0.0;
  double squares = 0.0;
  double count = 0.0;

  void add(double value) {
    sum += value;
    squares += value * value;
    count += 1.0;
  }
  [[nodiscard]] double mean() const { return sum / count; }
  // The standard error of the mean.
  [[nodiscard]] double error() const {
    const double variance = (squares - sum * sum / count) / (count - 1.0);
    return std::sqrt(variance / count);
  }
};

// The LSD of the active frames of each class, and of all of them, from a
// --frames-out file.
std::map<std::string, Sample> lsd_by_class(const std::string& csv) {
  std::map<std::string, Sample> samples;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream cells(line);
    std::string frame, frame_class, active, lsd;
    std::getline(cells, frame, ',');
    std::getline(cells, frame_class, ',');
    std::getline(cells, active, ',');
    std::getline(cells, lsd, ',');
    if (active == "1") {
      samples[frame_class].add(std::stod(lsd));
      samples["all"].add(std::stod(lsd));
    }
  }
  return samples;
}

// `higher` above `lower` by more than three standard errors of the
// difference.
void expect_above(const Sample& higher, const Sample& lower, const std::string& what) {
  const double error = std::hypot(higher.error(), lower.error());
  EXPECT_GT(higher.mean() - lower.mean(), 3.0 * error)
      << what << ": " << higher.mean() << " against " << lower.mean() << " (standard error "
      << error << ")";
}

// `later` not below `earlier` by more than three standard errors.
void expect_not_below(const Sample& later, const Sample& earlier, const std::string& what) {
  const double error = std::hypot(later.error(), earlier.error());
  EXPECT_GT(later.mean() - earlier.mean(), -3.0 * error)
      << what << ": " << later.mean() << " against " << earlier.mean() << " (standard error "
      << error << ")";
}

struct Decoder {
  const char* name;
  std::vector<std::string> (*command)(const std::string& in, const std::string& out);
};

const Decoder DECODERS[] = {
    {"sox",
     [](const std::string& in, const std::string& out) {
       return std::vector<std::string>{"sox", "-t", "amr-nb", in, "-t", "wav", out};
     }},
    {"gstreamer",
     [](const std::string& in, const std::string& out) {
       return std::vector<std::string>{"gst-launch-1.0",
                                       "-q",
                                       "filesrc",
                                       "location=" + in,
                                       "!",
                                       "amrparse",
                                       "!",
                                       "amrnbdec",
                                       "!",
                                       "wavenc",
                                       "!",
                                       "filesink",
                                       "location=" + out};
     }},
};

TEST(QuarnelPatternMeasureCodecs, ErasedAboveRecoveryAboveCleanAndRisingWithTheRate) {
  if (const std::string missing = missing_tools(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  TempDir dir;
  dir.write("text.txt", speech_text());
  run_tool({"espeak-ng", "-f", dir.path("text.txt"), "-w", dir.path("speech.wav")});
  // -D: no dither, so that every run encodes the same bytes.
  run_tool({"sox", "-D", dir.path("speech.wav"), "-r", "8000", "-c", "1", dir.path("speech-8k.wav"),
            "gain", "-n", "-3"});
  run_tool({"sox", dir.path("speech-8k.wav"), "-t", "amr-nb", dir.path("clean.amr")});
  const std::string clean = dir.read("clean.amr");
  ASSERT_EQ(clean.substr(0, 6), "#!AMR\n");
  for (const Decoder& decoder : DECODERS) {
    run_tool(decoder.command(dir.path("clean.amr"),
                             dir.path(std::string("clean-") + decoder.name + ".wav")));
  }
  // Frames in the stream: 8000 samples a second, 160 a frame, a 44-byte
  // WAV header in front.
  const std::size_t frames = (dir.read("clean-sox.wav").size() - 44) / 2 / 160;
  ASSERT_GT(frames, 5000U);

  const std::vector<std::string> models[] = {{"--model", "random"},
                                             {"--model", "gilbert", "--burst", "3"}};
  for (const std::vector<std::string>& model : models) {
    for (const Decoder& decoder : DECODERS) {
      std::vector<std::map<std::string, Sample>> by_rate;
      for (const char* rate : {"1", "3", "10"}) {
        const std::string what = model[1] + " " + rate + " % " + decoder.name;
        SCOPED_TRACE(what);
        std::vector<std::string> generate = {"generate", "--frames", std::to_string(frames)};
        generate.insert(generate.end(), model.begin(), model.end());
        generate.insert(generate.end(), {"--rate", rate, "--seed", "21", "-q", dir.path("p.192")});
        ASSERT_EQ(pattern_tool(generate).status, 0);
        const ProcessResult erased = run_process(
            QUARNEL_BINARY, {dir.path("clean.amr"), dir.path("p.192"), dir.path("erased.amr")});
        ASSERT_EQ(erased.status, 0) << erased.err;
        run_tool(decoder.command(dir.path("erased.amr"), dir.path("degraded.wav")));
        const ProcessResult r = pattern_tool(
            {"measure", "--frames-out", dir.path("frames.csv"), dir.path("p.192"),
             dir.path(std::string("clean-") + decoder.name + ".wav"), dir.path("degraded.wav")});
        ASSERT_EQ(r.status, 0) << r.err;
        // A true pair bears its pattern out: no warning.
        EXPECT_EQ(r.err, "");
        if (std::string(rate) == "10") {
          // The same decode measured with another seed's pattern: its
          // erased frames are a sample of the same frames as its clean
          // ones, and measure says the pair does not fit the pattern.
          std::vector<std::string> other = generate;
          other[other.size() - 3] = "22";
          other.back() = dir.path("other.192");
          ASSERT_EQ(pattern_tool(other).status, 0);
          const ProcessResult mismatched = pattern_tool(
              {"measure", dir.path("other.192"),
               dir.path(std::string("clean-") + decoder.name + ".wav"), dir.path("degraded.wav")});
          EXPECT_EQ(mismatched.status, 0) << mismatched.err;
          EXPECT_EQ(mismatched.err.rfind("quarnel-pattern: warning: " + dir.path("degraded.wav") +
                                             " may not be the decode of a bitstream erased with " +
                                             dir.path("other.192") + ": its erased frames' LSD",
                                         0),
                    0U)
              << mismatched.err;
        }
        std::map<std::string, Sample> lsd = lsd_by_class(dir.read("frames.csv"));
        ASSERT_GT(lsd["erased"].count, 20.0);
        expect_above(lsd["erased"], lsd["recovery"], what + ": erased over recovery");
        expect_above(lsd["recovery"], lsd["clean"], what + ": recovery over clean");
        by_rate.push_back(lsd);
      }
      const std::string what = model[1] + " " + decoder.name;
      for (std::size_t i = 1; i < by_rate.size(); ++i) {
        // More erasures: more of the clean frames follow the decoder's
        // recovery, and more frames are erased.
        expect_above(by_rate[i]["clean"], by_rate[i - 1]["clean"], what + ": clean rises");
        expect_above(by_rate[i]["all"], by_rate[i - 1]["all"], what + ": all frames rise");
        // Within a class the rise is small beside the sampling error of a
        // few minutes of speech: it must not fall.
        for (const char* frame_class : {"erased", "recovery"}) {
          expect_not_below(by_rate[i][frame_class], by_rate[i - 1][frame_class],
                           what + ": " + frame_class + " does not fall");
        }
      }
    }
  }
}

// ffmpeg's built-in AMR decoder drops NO_DATA frames instead of concealing
// them: the decode is shorter, its frames no longer line up with the
// pattern, and measure says by how many.
TEST(QuarnelPatternMeasureCodecs, TellsADecoderThatDropsErasedFrames) {
  if (!shell_succeeds("command -v espeak-ng") || !shell_succeeds("sox -h | grep -q 'amr-nb'") ||
      !shell_succeeds("command -v ffmpeg")) {
    GTEST_SKIP() << "needs espeak-ng, sox with AMR-NB and ffmpeg";
  }
  TempDir dir;
  run_tool(
      {"espeak-ng", "-w", dir.path("speech.wav"), "Frames that are dropped are lost for good."});
  run_tool({"sox", dir.path("speech.wav"), "-r", "8000", "-c", "1", "-t", "amr-nb",
            dir.path("clean.amr")});
  // Frames 10 to 12 erased.
  dir.write("p.192", pattern_where(400, [](std::size_t i) { return i >= 10 && i < 13; }));
  const ProcessResult erased = run_process(
      QUARNEL_BINARY, {dir.path("clean.amr"), dir.path("p.192"), dir.path("erased.amr")});
  ASSERT_EQ(erased.status, 0) << erased.err;
  for (const char* name : {"clean", "erased"}) {
    run_tool({"ffmpeg", "-v", "error", "-c:a", "amrnb", "-i", dir.path(std::string(name) + ".amr"),
              dir.path(std::string(name) + ".wav")});
  }
  const ProcessResult r =
      pattern_tool({"measure", dir.path("p.192"), dir.path("clean.wav"), dir.path("erased.wav")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("quarnel-pattern: " + dir.path("erased.wav") +
                            " is 3 frames shorter than " + dir.path("clean.wav"),
                        0),
            0U)
      << r.err;
}

}  // namespace
}  // namespace quarnel::test

// quarnel on Ogg Opus files that real encoders write, decoded by real
// decoders, all run as black boxes: espeak-ng speaks, opusenc (opus-tools),
// ffmpeg's libopus and GStreamer's opusenc ! oggmux encode, and opusdec,
// ffmpeg and GStreamer's opusdec decode. Each output plays as long as the
// clean file, is the same sound up to the first erased packet, and reads
// in opusinfo without a complaint; erased packets are concealed, not
// silenced, as quarnel-pattern measure sees it at 48 kHz.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

// Why the tests cannot run here, or "".
std::string missing_tools() {
  for (const char* tool : {"espeak-ng", "opusenc", "opusdec", "opusinfo", "ffmpeg"}) {
    if (!shell_succeeds(std::string("command -v ") + tool)) {
      return std::string(tool) + " is not installed (espeak-ng, opus-tools, ffmpeg)";
    }
  }
  for (const char* element :
       {"opusenc", "opusdec", "opusparse", "oggmux", "oggdemux", "wavparse", "wavenc"}) {
    if (!shell_succeeds(std::string("gst-inspect-1.0 --exists ") + element)) {
      return std::string("GStreamer's ") + element +
             " is not installed (gstreamer1.0-plugins-base, -good, -bad)";
    }
  }
  return "";
}

// The samples of a WAV file: the bytes of its data chunk.
std::string wav_data(const std::string& wav) {
  const std::size_t at = wav.find("data", 12);
  return at == std::string::npos ? std::string() : wav.substr(at + 8);
}

// Where two decodes first differ, in bytes; their common length when one
// is the start of the other.
std::size_t first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) {
    ++i;
  }
  return i;
}

// The decoders, each writing 16-bit WAV at 48 kHz.
struct Decoder {
  const char* name;
  std::vector<std::string> (*command)(const std::string& in, const std::string& out);
};

const Decoder DECODERS[] = {
    {"opusdec",
     [](const std::string& in, const std::string& out) {
       return std::vector<std::string>{"opusdec", "--quiet", "--rate", "48000", in, out};
     }},
    {"ffmpeg",
     [](const std::string& in, const std::string& out) {
       return std::vector<std::string>{"ffmpeg", "-v",    "error", "-y",        "-i", in,
                                       "-ar",    "48000", "-c:a",  "pcm_s16le", out};
     }},
    {"gstreamer",
     [](const std::string& in, const std::string& out) {
       return std::vector<std::string>{"gst-launch-1.0",
                                       "-q",
                                       "filesrc",
                                       "location=" + in,
                                       "!",
                                       "oggdemux",
                                       "!",
                                       "opusparse",
                                       "!",
                                       "opusdec",
                                       "plc=true",
                                       "!",
                                       "audioconvert",
                                       "!",
                                       "audio/x-raw,format=S16LE,rate=48000",
                                       "!",
                                       "wavenc",
                                       "!",
                                       "filesink",
                                       "location=" + out};
     }},
};

// Speech of a few seconds, mono and in six channels.
class QuarnelOpusCodecs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = missing_tools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    run_tool({"espeak-ng", "-w", dir.path("speech.wav"),
              "The decoder hides a lost frame by repeating the last one it heard. Every packet "
              "travels across a busy network and some arrive too late. A burst of losses is harder "
              "to hide than a single missing frame."});
  }

  TempDir dir;
};

// Pattern words for `packets` packets: the first 25 received, then every
// seventh and a burst of three in each 50 erased.
Bytes speech_pattern(std::size_t packets) {
  return pattern_where(packets, [](std::size_t i) {
    return i >= 25 && (i % 7 == 4 || (i % 50 >= 30 && i % 50 < 33));
  });
}

TEST_F(QuarnelOpusCodecs, EveryEncoderAndDecoder) {
  const std::string wav = dir.path("speech.wav");
  run_tool({"ffmpeg", "-v", "error", "-i", wav, "-ac", "2", dir.path("stereo.wav")});
  run_tool({"ffmpeg", "-v", "error", "-i", wav, "-ac", "6", dir.path("six.wav")});
  struct Encoding {
    const char* name;
    std::vector<std::string> command;
    unsigned packet_ms;
    unsigned channels;
  };
  const std::string out = dir.path("clean.opus");
  const std::vector<Encoding> encodings = {
      {"opusenc 10 ms", {"opusenc", "--quiet", "--framesize", "10", wav, out}, 10, 1},
      {"opusenc 20 ms", {"opusenc", "--quiet", "--framesize", "20", wav, out}, 20, 1},
      {"opusenc 40 ms", {"opusenc", "--quiet", "--framesize", "40", wav, out}, 40, 1},
      {"opusenc 60 ms", {"opusenc", "--quiet", "--framesize", "60", wav, out}, 60, 1},
      {"opusenc stereo", {"opusenc", "--quiet", dir.path("stereo.wav"), out}, 20, 2},
      {"opusenc in-band FEC", {"opusenc", "--quiet", "--expect-loss", "20", wav, out}, 20, 1},
      {"opusenc 6 channels", {"opusenc", "--quiet", dir.path("six.wav"), out}, 20, 6},
      {"ffmpeg libopus", {"ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "libopus", out}, 20, 1},
      {"gstreamer",
       {"gst-launch-1.0", "-q", "filesrc", "location=" + wav, "!", "wavparse", "!", "audioconvert",
        "!", "audioresample", "!", "opusenc", "!", "oggmux", "!", "filesink", "location=" + out},
       20,
       1},
  };
  for (const Encoding& encoding : encodings) {
    SCOPED_TRACE(encoding.name);
    run_tool(encoding.command);
    const ProcessResult erased = run_process(
        QUARNEL_BINARY, {out, dir.write("p.192", speech_pattern(10000)), dir.path("erased.opus")});
    ASSERT_EQ(erased.status, 0) << erased.err;
    ASSERT_NE(erased.err.find("# Distorted frames"), std::string::npos);
    const ProcessResult info = run_process("/usr/bin/env", {"opusinfo", dir.path("erased.opus")});
    EXPECT_EQ(info.status, 0) << info.out << info.err;
    EXPECT_EQ(info.out.find("WARNING"), std::string::npos) << info.out;
    EXPECT_EQ(info.err, "");
    // Pre-skip, from the identification header on the first page.
    const Bytes clean = dir.read("clean.opus");
    const std::size_t head = 27 + static_cast<unsigned char>(clean[26]);
    const std::size_t pre_skip =
        static_cast<unsigned char>(clean[head + 10]) |
        static_cast<std::size_t>(static_cast<unsigned char>(clean[head + 11])) << 8U;
    const std::size_t same_bytes =
        (std::size_t{25} * encoding.packet_ms * 48 - pre_skip) * 2 * encoding.channels;
    for (const Decoder& decoder : DECODERS) {
      SCOPED_TRACE(decoder.name);
      run_tool(decoder.command(out, dir.path("clean.wav")));
      run_tool(decoder.command(dir.path("erased.opus"), dir.path("erased.wav")));
      const std::string reference = wav_data(dir.read("clean.wav"));
      const std::string degraded = wav_data(dir.read("erased.wav"));
      EXPECT_EQ(degraded.size(), reference.size());
      ASSERT_GT(reference.size(), same_bytes + 48000);
      const std::size_t same = first_difference(degraded, reference);
      EXPECT_GE(same, same_bytes);
      EXPECT_LT(same, degraded.size()) << "no packet erased";
    }
  }
}

// Two files one after the other, a chain of two links: opusdec and ffmpeg
// play the erased chain as long as the clean one. (GStreamer's pipeline
// above does not go on to a chain's second link: with its caps fixed it
// stops when the second link begins.)
TEST_F(QuarnelOpusCodecs, ChainedFiles) {
  run_tool({"opusenc", "--quiet", dir.path("speech.wav"), dir.path("a.opus")});
  run_tool({"opusenc", "--quiet", "--framesize", "40", dir.path("speech.wav"), dir.path("b.opus")});
  dir.write("chain.opus", dir.read("a.opus") + dir.read("b.opus"));
  const ProcessResult erased = run_process(
      QUARNEL_BINARY,
      {dir.path("chain.opus"), dir.write("p.192", speech_pattern(10000)), dir.path("erased.opus")});
  ASSERT_EQ(erased.status, 0) << erased.err;
  const ProcessResult info = run_process("/usr/bin/env", {"opusinfo", dir.path("erased.opus")});
  EXPECT_EQ(info.status, 0) << info.out << info.err;
  EXPECT_EQ(info.out.find("WARNING"), std::string::npos) << info.out;
  for (const Decoder& decoder : {DECODERS[0], DECODERS[1]}) {
    SCOPED_TRACE(decoder.name);
    run_tool(decoder.command(dir.path("chain.opus"), dir.path("clean.wav")));
    run_tool(decoder.command(dir.path("erased.opus"), dir.path("erased.wav")));
    EXPECT_EQ(wav_data(dir.read("erased.wav")).size(), wav_data(dir.read("clean.wav")).size());
  }
}

// "muted: M of N active erased frames" from measure's report.
void muted_share(const std::string& report, double& muted, double& active) {
  const std::size_t at = report.find("muted: ");
  ASSERT_NE(at, std::string::npos) << report;
  muted = std::strtod(report.c_str() + at + 7, nullptr);
  active = std::strtod(report.c_str() + report.find(" of ", at) + 4, nullptr);
}

// opusdec conceals erased packets; the same frames silenced instead (the
// clean decode with their samples zeroed) are all muted. Under a decoder
// that muted as often as not, M of N would lie within three standard
// errors, 1.5 sqrt(N), of N / 2: concealment lies below, silence above.
TEST_F(QuarnelOpusCodecs, ConcealedPacketsAreNotMutedAsSilenceIs) {
  run_tool(
      {"opusenc", "--quiet", "--bitrate", "32", dir.path("speech.wav"), dir.path("clean.opus")});
  const Bytes pattern = speech_pattern(10000);
  dir.write("p.192", pattern);
  ASSERT_EQ(run_process(QUARNEL_BINARY,
                        {dir.path("clean.opus"), dir.path("p.192"), dir.path("erased.opus")})
                .status,
            0);
  run_tool(DECODERS[0].command(dir.path("clean.opus"), dir.path("clean.wav")));
  run_tool(DECODERS[0].command(dir.path("erased.opus"), dir.path("concealed.wav")));
  // Silence in place of each erased 20 ms frame of the clean decode.
  std::string silent = dir.read("clean.wav");
  const std::size_t data = silent.find("data", 12) + 8;
  for (std::size_t frame = 0; data + (frame + 1) * 1920 <= silent.size(); ++frame) {
    if (pattern[2 * frame] == '\x20') {
      silent.replace(data + frame * 1920, 1920, 1920, '\0');
    }
  }
  dir.write("silent.wav", silent);
  for (const char* degraded : {"concealed.wav", "silent.wav"}) {
    SCOPED_TRACE(degraded);
    const ProcessResult r =
        pattern_tool({"measure", dir.path("p.192"), dir.path("clean.wav"), dir.path(degraded)});
    ASSERT_EQ(r.status, 0) << r.err;
    double muted = 0;
    double active = 0;
    muted_share(r.out, muted, active);
    ASSERT_GT(active, 20.0);
    const double band = 1.5 * std::sqrt(active);
    if (std::string(degraded) == "concealed.wav") {
      EXPECT_LT(muted, active / 2 - band) << r.out;
    } else {
      EXPECT_GT(muted, active / 2 + band) << r.out;
    }
  }
}

}  // namespace
}  // namespace quarnel::test

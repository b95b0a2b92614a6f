// quarnel between real encoders and decoders: espeak-ng speaks a sentence,
// sox (AMR) and GStreamer's voamrwbenc (AMR-WB) encode it, quarnel erases
// frames, and sox and GStreamer decode the result. Every decoder must give
// the clean decode's length, frames times 160 or 320 samples, and the
// erased frames must change what it hears. Each test skips, saying why,
// where a program or GStreamer element it needs is not installed.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

const std::string QUARNEL = QUARNEL_BINARY;
const std::string SENTENCE =
    "The birch canoe slid on the smooth planks. Glue the sheet to the dark blue background.";

ProcessResult shell(const std::string& command) { return run_process("/bin/sh", {"-c", command}); }

bool installed(const std::string& program) {
  return shell("command -v " + program + " >/dev/null").status == 0;
}

// Empty when everything is there; else what is missing, for the skip.
std::string missing(const std::vector<std::string>& programs,
                    const std::vector<std::string>& elements) {
  std::string absent;
  for (const std::string& program : programs) {
    if (!installed(program)) {
      absent += " " + program;
    }
  }
  const bool gstreamer = installed("gst-inspect-1.0");
  for (const std::string& element : elements) {
    if (!gstreamer || shell("gst-inspect-1.0 --exists " + element).status != 0) {
      absent += " GStreamer's " + element;
    }
  }
  return absent;
}

struct CodecRun {
  Codec codec;
  std::string encode;  // shell command: speech.wav to speech.amr
  std::string sox_type;
  std::string gst_decoder;
  std::size_t samples_a_frame;
};

std::size_t count_frames(Codec codec, const Bytes& file) {
  std::size_t frames = 0;
  for (std::size_t at = storage_magic(codec).size(); at < file.size(); ++frames) {
    const std::size_t size =
        storage_frame_size(codec, (static_cast<unsigned char>(file[at]) >> 3U) & 15U);
    if (size == 0) {
      ADD_FAILURE() << "frame " << frames << " of an unsupported type";
      return 0;
    }
    at += size;
  }
  return frames;
}

void erase_and_decode(const CodecRun& codec) {
  TempDir dir;
  ASSERT_EQ(shell("espeak-ng -w " + dir.path("speech.wav") + " '" + SENTENCE + "'").status, 0);
  const ProcessResult encoded = shell("cd " + dir.path("") + " && " + codec.encode);
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  const Bytes clean = dir.read("speech.amr");
  ASSERT_EQ(clean.substr(0, storage_magic(codec.codec).size()), storage_magic(codec.codec));
  const std::size_t frames = count_frames(codec.codec, clean);
  ASSERT_GT(frames, 100U);

  // Bursts of three frames every 25: 12 %.
  const Bytes pattern = pattern_where(25, [](std::size_t i) { return i >= 10 && i < 13; });
  dir.write("p.192", pattern);
  const ProcessResult r =
      run_process(QUARNEL, {dir.path("speech.amr"), dir.path("p.192"), dir.path("erased.amr")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes erased = dir.read("erased.amr");
  EXPECT_EQ(erased, expected_storage_output(codec.codec, clean, pattern));
  EXPECT_EQ(count_frames(codec.codec, erased), frames);

  const std::size_t decoded_bytes = frames * codec.samples_a_frame * 2;
  for (const char* name : {"speech", "erased"}) {
    const std::string file = dir.path(std::string(name) + ".amr");
    const std::string sox = "sox -t " + codec.sox_type + " " + file + " -t raw -e signed -b 16 " +
                            dir.path(std::string(name) + ".sox.raw");
    const std::string gst = "gst-launch-1.0 -q filesrc location=" + file + " ! amrparse ! " +
                            codec.gst_decoder +
                            " ! filesink location=" + dir.path(std::string(name) + ".gst.raw");
    for (const std::string& command : {sox, gst}) {
      const ProcessResult decoded = shell(command);
      ASSERT_EQ(decoded.status, 0) << command << "\n" << decoded.err;
    }
  }
  for (const char* decoder : {"sox", "gst"}) {
    SCOPED_TRACE(decoder);
    const Bytes heard_clean = dir.read(std::string("speech.") + decoder + ".raw");
    const Bytes heard_erased = dir.read(std::string("erased.") + decoder + ".raw");
    EXPECT_EQ(heard_clean.size(), decoded_bytes);
    EXPECT_EQ(heard_erased.size(), decoded_bytes);
    EXPECT_NE(heard_clean, heard_erased);
    // The first ten frames are received and come before any erasure: the
    // decoder hears them as in the clean file.
    const std::size_t untouched = 10 * codec.samples_a_frame * 2;
    EXPECT_EQ(heard_erased.substr(0, untouched), heard_clean.substr(0, untouched));
  }
}

TEST(QuarnelCodecs, AmrFromSoxErasedAndDecodedBySoxAndGStreamer) {
  if (const std::string absent = missing({"espeak-ng", "sox"}, {"amrparse", "amrnbdec"});
      !absent.empty()) {
    GTEST_SKIP() << "not installed:" << absent;
  }
  erase_and_decode({Codec::amr, "sox speech.wav -r 8000 -c 1 -t amr-nb -C 7 speech.amr", "amr-nb",
                    "amrnbdec", 160});
}

TEST(QuarnelCodecs, AmrWbFromGStreamerErasedAndDecodedBySoxAndGStreamer) {
  if (const std::string absent =
          missing({"espeak-ng", "sox", "gst-launch-1.0"},
                  {"wavparse", "audioresample", "voamrwbenc", "amrparse", "amrwbdec"});
      !absent.empty()) {
    GTEST_SKIP() << "not installed:" << absent;
  }
  // voamrwbenc writes the frames of a storage file without its magic line.
  erase_and_decode({Codec::amr_wb,
                    "printf '#!AMR-WB\\n' >speech.amr && gst-launch-1.0 -q filesrc "
                    "location=speech.wav ! wavparse ! audioconvert ! audioresample ! "
                    "audio/x-raw,rate=16000,channels=1 ! voamrwbenc band-mode=2 ! "
                    "filesink location=frames.awb && cat frames.awb >>speech.amr",
                    "amr-wb", "amrwbdec", 320});
}

}  // namespace
}  // namespace quarnel::test

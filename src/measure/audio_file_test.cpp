// Samples read a block ahead are the samples read as asked: every block
// size, every count a read asks for, across a block's end, the file's end
// and a rewind.

#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "measure/audio_file.h"
#include "support/test_files.h"
#include "support/wav_file.h"

namespace quarnel::measure {
namespace {

std::vector<double> read_all(const std::string& path, std::size_t block_frames, std::size_t count) {
  AudioFile audio = AudioFile::open(path, block_frames);
  EXPECT_TRUE(audio.is_open());
  std::vector<double> samples;
  std::vector<double> chunk(count);
  for (int pass = 0; pass < 2; ++pass) {
    for (;;) {
      const std::size_t got = audio.read(chunk.data(), chunk.size());
      samples.insert(samples.end(), chunk.begin(),
                     chunk.begin() + static_cast<std::ptrdiff_t>(got));
      if (got < chunk.size()) {
        break;
      }
    }
    EXPECT_EQ(audio.error(), "");
    EXPECT_TRUE(pass == 1 || audio.rewind());
  }
  return samples;
}

TEST(AudioFile, ReadsTheSameSamplesWhateverItsBlock) {
  test::TempDir dir;
  // 16-bit, as decoders write it, and an odd length.
  const std::vector<double> noise = test::white_noise(20'000 + 37, 0.5);
  const std::string path =
      dir.write("a.wav", test::wav_bytes(noise, 16000, 1, test::WavSamples::pcm16));
  const std::vector<double> asked = read_all(path, 1, 320);
  ASSERT_EQ(asked.size(), 2 * noise.size());
  for (std::size_t i = 0; i < noise.size(); ++i) {
    ASSERT_NEAR(asked[i], noise[i], 1.0 / 32768.0) << i;
    ASSERT_EQ(asked[i + noise.size()], asked[i]) << i;
  }
  for (const std::size_t block : {std::size_t{7}, std::size_t{320}, AudioFile::BLOCK_FRAMES}) {
    for (const std::size_t count : {std::size_t{1}, std::size_t{320}, std::size_t{9000}}) {
      SCOPED_TRACE(testing::Message() << "block " << block << ", reads of " << count);
      EXPECT_EQ(read_all(path, block, count), asked);
    }
  }
}

}  // namespace
}  // namespace quarnel::measure

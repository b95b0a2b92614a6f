// WAV files for the measure tests, written byte by byte from their
// definition (RIFF, a fmt chunk and a data chunk), independently of the
// library the program reads them with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::test {

enum class WavSamples { float32, pcm16 };

// The WAV bytes of interleaved `samples` (channels x frames): float32 as
// stored, pcm16 as round(sample x 32768), clipped.
std::string wav_bytes(const std::vector<double>& samples, int sample_rate, int channels = 1,
                      WavSamples kind = WavSamples::float32);

// `count` samples of white noise, uniform in [-amplitude, amplitude), the
// same for the same seed.
std::vector<double> white_noise(std::size_t count, double amplitude, std::uint32_t seed = 1);

}  // namespace quarnel::test

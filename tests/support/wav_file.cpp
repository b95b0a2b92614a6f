#include "support/wav_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quarnel::test {

namespace {

// Appends the low `bytes` bytes, least significant first, whatever the host's byte order.
void put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

}  // namespace

std::string wav_bytes(const std::vector<double>& samples, int sample_rate, int channels,
                      WavSamples kind) {
  const bool is_float = kind == WavSamples::float32;
  const std::uint32_t sample_bytes = is_float ? 4 : 2;
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * sample_bytes);
  const auto rate = static_cast<std::uint32_t>(sample_rate);
  const auto count = static_cast<std::uint32_t>(channels);
  std::string out = "RIFF";
  put(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  put(out, 16, 4);
  put(out, is_float ? 3 : 1, 2);  // floating point or PCM
  put(out, count, 2);
  put(out, rate, 4);
  put(out, rate * count * sample_bytes, 4);
  put(out, count * sample_bytes, 2);
  put(out, sample_bytes * 8, 2);
  out += "data";
  put(out, data_bytes, 4);
  for (const double sample : samples) {
    if (is_float) {
      const auto value = static_cast<float>(sample);
      std::uint32_t bits = 0;
      std::memcpy(&bits, &value, sizeof bits);
      put(out, bits, 4);
    } else {
      const double scaled = std::clamp(std::round(sample * 32768.0), -32768.0, 32767.0);
      put(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled)), 2);
    }
  }
  return out;
}

std::vector<double> white_noise(std::size_t count, double amplitude, std::uint32_t seed) {
  std::vector<double> samples(count);
  std::uint32_t state = seed;
  for (double& sample : samples) {
    state = state * 1664525U + 1013904223U;  // Numerical Recipes' LCG
    // The top 24 bits over 2^23 span [0, 2), shifted to [-1, 1).
    sample = amplitude * (static_cast<double>(state >> 8) / 8388608.0 - 1.0);
  }
  return samples;
}

}  // namespace quarnel::test

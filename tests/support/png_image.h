// Pixels of a PNG file, as rsvg-convert writes them (8-bit RGB or RGBA,
// not interlaced), decoded with zlib, so that tests can look at what a
// real renderer drew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::test {

class PngImage {
 public:
  // Reads `path`; throws std::runtime_error for a file it cannot read.
  explicit PngImage(const std::string& path);

  [[nodiscard]] unsigned width() const noexcept { return width_; }
  [[nodiscard]] unsigned height() const noexcept { return height_; }
  // The darkest of the pixel's red, green and blue, over white: transparent
  // pixels are white.
  [[nodiscard]] unsigned darkness(unsigned x, unsigned y) const;

 private:
  unsigned width_ = 0;
  unsigned height_ = 0;
  unsigned channels_ = 0;
  std::vector<std::uint8_t> pixels_;  // rows of width * channels bytes
};

}  // namespace quarnel::test

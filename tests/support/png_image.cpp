/*
 * Decodes a whole PNG into one array of unfiltered samples when the object is built, so that later
 * pixel lookups are plain indexing. The constructor walks the chunks, takes the size and channel
 * count from IHDR, joins the IDAT data, inflates it in one call and then undoes the row filters
 * from top to bottom. That order matters, because a row is rebuilt from samples already decoded to
 * its left and above.
 */
#include "support/png_image.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quarnel::test {

namespace {

// The cast to uint8_t comes first because char may be signed: a byte of 0x80 or more would
// otherwise smear its sign over the higher bytes.
std::uint32_t be32(const std::string& bytes, std::size_t at) {
  return (std::uint32_t{static_cast<std::uint8_t>(bytes[at])} << 24U) |
         (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 1])} << 16U) |
         (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 2])} << 8U) |
         static_cast<std::uint8_t>(bytes[at + 3]);
}

// The order of the tests settles ties: left, then above, then upper left. With a = 10, b = 20 and
// c = 15, p is 15 and the distances are 5, 5 and 0, so c is returned.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

PngImage::PngImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
    throw std::runtime_error(path + ": not a PNG file");
  }
  std::string compressed;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC: 12 bytes around the
  // data, which starts 8 bytes in.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = be32(file, at);
    const std::string type = file.substr(at + 4, 4);
    if (type == "IHDR") {
      width_ = be32(file, at + 8);
      height_ = be32(file, at + 12);
      const auto depth = static_cast<std::uint8_t>(file[at + 16]);
      const auto color = static_cast<std::uint8_t>(file[at + 17]);
      const auto interlace = static_cast<std::uint8_t>(file[at + 20]);
      if (depth != 8 || (color != 2 && color != 6) || interlace != 0) {
        throw std::runtime_error(path + ": not 8-bit RGB or RGBA without interlacing");
      }
      channels_ = color == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      // The IDAT chunks are pieces of a single zlib stream, so they must be joined before
      // inflating.
      compressed += file.substr(at + 8, length);
    }
    at += 12 + length;
  }
  const std::size_t stride = std::size_t{width_} * channels_;
  // One filter byte precedes each row: a 2 by 1 RGB image has a stride of 6 and inflates to 7
  // bytes.
  std::vector<std::uint8_t> raw(std::size_t{height_} * (stride + 1));
  uLongf raw_size = raw.size();
  if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()),
                 compressed.size()) != Z_OK ||
      raw_size != raw.size()) {
    throw std::runtime_error(path + ": image data does not inflate to its size");
  }
  pixels_.assign(std::size_t{height_} * stride, 0);
  for (std::size_t y = 0; y < height_; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* line = &raw[y * (stride + 1) + 1];
    std::uint8_t* out = &pixels_[y * stride];
    const std::uint8_t* above = y > 0 ? &pixels_[(y - 1) * stride] : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      // Neighbours outside the image count as 0, and "left" means the same channel one pixel back.
      const int a = i >= channels_ ? out[i - channels_] : 0;
      const int b = above != nullptr ? above[i] : 0;
      const int c = above != nullptr && i >= channels_ ? above[i - channels_] : 0;
      int predicted = 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4:
          predicted = paeth(a, b, c);
          break;
        default:
          throw std::runtime_error(path + ": unknown row filter");
      }
      // The cast keeps the sum modulo 256, as the filters require: 200 + 100 gives 44.
      out[i] = static_cast<std::uint8_t>(line[i] + predicted);
    }
  }
}

// Needs x < width and y < height. Black at alpha 128 shows as 127 over white, so its darkness is
// 128.
unsigned PngImage::darkness(unsigned x, unsigned y) const {
  const std::uint8_t* p = &pixels_[(std::size_t{y} * width_ + x) * channels_];
  const unsigned alpha = channels_ == 4 ? p[3] : 255;
  unsigned darkest = 0;
  for (unsigned i = 0; i < 3; ++i) {
    // Over white: value = alpha * colour + (255 - alpha) * 255.
    const unsigned shown = (alpha * p[i] + (255 - alpha) * 255) / 255;
    darkest = std::max(darkest, 255 - shown);
  }
  return darkest;
}

}  // namespace quarnel::test

#include "formats/opus_packet.h"

namespace quarnel {

namespace {

// A frame length (RFC 6716, section 3.2.1): one byte below 252, else two.
// False when the bytes end first.
bool read_frame_length(const unsigned char* data, std::size_t size, std::size_t& at,
                       std::size_t& length) noexcept {
  if (at >= size) {
    return false;
  }
  const std::size_t first = data[at++];
  if (first < 252) {
    length = first;
    return true;
  }
  if (at >= size) {
    return false;
  }
  length = first + 4 * static_cast<std::size_t>(data[at++]);
  return true;
}

}  // namespace

unsigned opus_frame_samples(unsigned char toc) noexcept {
  const unsigned config = toc >> 3U;
  if (config < 12) {  // SILK-only: 10, 20, 40, 60 ms
    static constexpr unsigned SILK[4] = {480, 960, 1920, 2880};
    return SILK[config & 3U];
  }
  if (config < 16) {  // hybrid: 10, 20 ms
    return (config & 1U) != 0 ? 960 : 480;
  }
  return 120U << (config & 3U);  // CELT-only: 2.5, 5, 10, 20 ms
}

OpusPacketShape read_opus_packet(const unsigned char* data, std::size_t size,
                                 bool self_delimited) noexcept {
  OpusPacketShape shape;
  if (size == 0) {
    return shape;
  }
  shape.toc = data[0];
  std::size_t at = 1;
  std::size_t end = size;  // the end of the frames, padding excluded
  std::size_t frame_bytes = 0;
  switch (shape.toc & 3U) {
    case 0: {
      shape.frames = 1;
      std::size_t length = end - at;
      if (self_delimited && !read_frame_length(data, size, at, length)) {
        return shape;
      }
      frame_bytes = length;
      if (length > OPUS_MAX_FRAME_BYTES) {
        return shape;
      }
      break;
    }
    case 1: {
      shape.frames = 2;
      std::size_t length = 0;
      if (self_delimited) {
        if (!read_frame_length(data, size, at, length)) {
          return shape;
        }
      } else {
        if ((end - at) % 2 != 0) {
          return shape;
        }
        length = (end - at) / 2;
      }
      if (length > OPUS_MAX_FRAME_BYTES) {
        return shape;
      }
      frame_bytes = 2 * length;
      break;
    }
    case 2: {
      shape.frames = 2;
      std::size_t first = 0;
      if (!read_frame_length(data, size, at, first)) {
        return shape;
      }
      std::size_t second = 0;
      if (self_delimited) {
        if (!read_frame_length(data, size, at, second)) {
          return shape;
        }
      } else {
        if (first > end - at) {
          return shape;
        }
        second = end - at - first;
      }
      if (first > OPUS_MAX_FRAME_BYTES || second > OPUS_MAX_FRAME_BYTES) {
        return shape;
      }
      frame_bytes = first + second;
      break;
    }
    default: {
      if (at >= size) {
        return shape;
      }
      const unsigned count = data[at++];
      shape.frames = count & 0x3FU;
      if (shape.frames == 0 || shape.samples() > OPUS_MAX_PACKET_SAMPLES) {
        return shape;
      }
      // Padding: each length byte of 255 adds 254 and another byte
      // follows. It lies after the frames: a self-delimited packet counts
      // it into its length, a whole one has it at its end.
      std::size_t padding = 0;
      if ((count & 0x40U) != 0) {
        for (;;) {
          if (at >= size) {
            return shape;
          }
          const std::size_t value = data[at++];
          padding += value == 255 ? 254 : value;
          if (value != 255) {
            break;
          }
        }
        if (!self_delimited) {
          if (padding > end - at) {
            return shape;
          }
          end -= padding;
        }
      }
      if ((count & 0x80U) != 0) {  // VBR: every length but the last's
        const unsigned listed = self_delimited ? shape.frames : shape.frames - 1;
        for (unsigned i = 0; i < listed; ++i) {
          std::size_t length = 0;
          if (!read_frame_length(data, size, at, length) || length > OPUS_MAX_FRAME_BYTES) {
            return shape;
          }
          frame_bytes += length;
        }
        if (!self_delimited) {
          if (frame_bytes > end - at || end - at - frame_bytes > OPUS_MAX_FRAME_BYTES) {
            return shape;
          }
          frame_bytes = end - at;
        }
      } else {  // CBR: one length for every frame
        std::size_t length = 0;
        if (self_delimited) {
          if (!read_frame_length(data, size, at, length)) {
            return shape;
          }
        } else {
          if ((end - at) % shape.frames != 0) {
            return shape;
          }
          length = (end - at) / shape.frames;
        }
        if (length > OPUS_MAX_FRAME_BYTES) {
          return shape;
        }
        frame_bytes = length * shape.frames;
      }
      if (self_delimited) {
        frame_bytes += padding;
      }
      break;
    }
  }
  if (shape.samples() > OPUS_MAX_PACKET_SAMPLES) {
    return shape;
  }
  if (self_delimited) {
    if (frame_bytes > size - at) {
      return shape;
    }
    shape.bytes = at + frame_bytes;
  } else {
    if (at + frame_bytes > end) {
      return shape;
    }
    shape.bytes = size;
  }
  shape.valid = true;
  return shape;
}

std::size_t conceal_opus_packet(unsigned char toc, unsigned frames, bool self_delimited,
                                unsigned char* out) noexcept {
  std::size_t size = 0;
  if (frames == 1) {
    out[size++] = static_cast<unsigned char>(toc & 0xFCU);
  } else {
    out[size++] = static_cast<unsigned char>(toc | 0x03U);
    out[size++] = static_cast<unsigned char>(frames);  // CBR, no padding
  }
  if (self_delimited) {
    out[size++] = 0;
  }
  return size;
}

std::size_t conceal_opus_multistream(const unsigned char* data, std::size_t size, unsigned streams,
                                     unsigned char* out) noexcept {
  std::size_t at = 0;
  std::size_t written = 0;
  unsigned samples = 0;
  for (unsigned stream = 0; stream < streams; ++stream) {
    const bool self_delimited = stream + 1 < streams;
    const OpusPacketShape shape = read_opus_packet(data + at, size - at, self_delimited);
    if (!shape.valid || (stream > 0 && shape.samples() != samples)) {
      return 0;
    }
    samples = shape.samples();
    written += conceal_opus_packet(shape.toc, shape.frames, self_delimited, out + written);
    at += shape.bytes;
  }
  return written;
}

}  // namespace quarnel

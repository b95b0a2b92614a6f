#include "support/ogg_opus_file.h"

namespace quarnel::test {

namespace {

void put_le(Bytes& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    out += static_cast<char>(value & 0xFFU);
    value >>= 8U;
  }
}

// One lacing segment of a packet.
struct Segment {
  std::size_t packet;  // 0, 1 the headers, then the audio packets
  std::size_t offset;
  std::size_t size;
  bool ends;
};

}  // namespace

std::uint32_t ogg_crc_bitwise(const Bytes& page) {
  std::uint32_t crc = 0;
  for (const char c : page) {
    crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 24U;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80000000U) != 0 ? (crc << 1U) ^ 0x04C11DB7U : crc << 1U;
    }
  }
  return crc;
}

Bytes opus_head(unsigned channels, unsigned streams, unsigned coupled) {
  Bytes head = "OpusHead";
  head += static_cast<char>(1);
  head += static_cast<char>(channels);
  put_le(head, 312, 2);    // pre-skip
  put_le(head, 48000, 4);  // input rate
  put_le(head, 0, 2);      // gain
  if (channels <= 2 && streams == 1) {
    head += '\0';
    return head;
  }
  head += static_cast<char>(1);
  head += static_cast<char>(streams);
  head += static_cast<char>(coupled);
  for (unsigned c = 0; c < channels; ++c) {
    head += static_cast<char>(c % (streams + coupled));
  }
  return head;
}

Bytes opus_tags() {
  Bytes tags = "OpusTags";
  put_le(tags, 5, 4);
  tags += "tests";
  put_le(tags, 0, 4);
  return tags;
}

OggAudioPacket opus_packet(unsigned config, unsigned frames, std::size_t frame_bytes,
                           std::uint32_t seed, bool stereo) {
  const auto toc = static_cast<unsigned char>((config << 3U) | (stereo ? 4U : 0U));
  OggAudioPacket packet;
  const unsigned code = frames == 1 ? 0 : frames == 2 ? 1 : 3;
  packet.bytes += static_cast<char>(toc | code);
  if (code == 3) {
    packet.bytes += static_cast<char>(frames);
  }
  std::uint32_t state = seed * 2654435761U + 1;
  for (std::size_t i = 0; i < frames * frame_bytes; ++i) {
    state = state * 1103515245U + 12345U;
    packet.bytes += static_cast<char>(state >> 16U);
  }
  packet.concealment = Bytes(1, static_cast<char>(frames == 1 ? toc : toc | 3U));
  if (frames > 1) {
    packet.concealment += static_cast<char>(frames);
  }
  return packet;
}

OggBuilt build_ogg_opus(const OggOpusStream& stream, const std::vector<bool>& erased) {
  const std::size_t count = 2 + stream.packets.size();
  auto packet_bytes = [&](std::size_t p) -> const Bytes& {
    return p == 0 ? stream.id_header : p == 1 ? stream.comment_header : stream.packets[p - 2].bytes;
  };
  auto is_erased = [&](std::size_t p) { return p >= 2 && p - 2 < erased.size() && erased[p - 2]; };

  // The input's segments, then its pages: the headers each end a page.
  std::vector<std::vector<Segment>> pages(1);
  std::size_t layout = 0;
  for (std::size_t p = 0; p < count; ++p) {
    const Bytes& bytes = packet_bytes(p);
    for (std::size_t offset = 0;; offset += 255) {
      const std::size_t size = bytes.size() - offset < 255 ? bytes.size() - offset : 255;
      const std::size_t limit = stream.page_segments[layout % stream.page_segments.size()];
      if (pages.back().size() >= (p < 2 ? 255 : limit)) {
        pages.emplace_back();
        ++layout;
      }
      pages.back().push_back({p, offset, size, size < 255});
      if (size < 255) {
        break;
      }
    }
    if (p < 2 && p + 1 < count) {
      pages.emplace_back();
      ++layout;
    }
  }

  OggBuilt built;
  std::uint64_t samples = 0;
  std::size_t begun = 0;
  std::size_t ended = 0;
  for (std::size_t n = 0; n < pages.size(); ++n) {
    const std::vector<Segment>& segments = pages[n];
    Bytes lacing;
    Bytes body;
    bool continued = false;
    std::uint64_t granule = ~std::uint64_t{0};
    for (std::size_t s = 0; s < segments.size(); ++s) {
      const Segment& segment = segments[s];
      if (segment.offset == 0 && segment.packet >= 2) {
        ++begun;
      }
      if (s == 0 && segment.offset > 0 && !is_erased(segment.packet)) {
        continued = true;
      }
      if (segment.ends) {
        if (segment.packet >= 2) {
          samples += 960;
          ++ended;
        }
        granule = segment.packet < 2 ? 0 : samples;
      }
      if (!is_erased(segment.packet)) {
        lacing += static_cast<char>(segment.size);
        body += packet_bytes(segment.packet).substr(segment.offset, segment.size);
      } else if (segment.ends) {
        const Bytes& concealment = stream.packets[segment.packet - 2].concealment;
        for (std::size_t left = concealment.size();; left -= 255) {
          lacing += static_cast<char>(left < 255 ? left : 255);
          if (left < 255) {
            break;
          }
        }
        body += concealment;
      }
    }
    Bytes page = "OggS";
    page += '\0';
    unsigned flags = continued ? 1U : 0U;
    flags |= n == 0 ? 2U : 0U;
    flags |= n + 1 == pages.size() && stream.last_page_flag ? 4U : 0U;
    page += static_cast<char>(flags);
    put_le(page, granule, 8);
    put_le(page, stream.serial, 4);
    put_le(page, n, 4);
    put_le(page, 0, 4);
    page += static_cast<char>(lacing.size());
    page += lacing;
    page += body;
    const std::uint32_t crc = ogg_crc_bitwise(page);
    for (std::size_t i = 0; i < 4; ++i) {
      page[22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFFU);
    }
    built.page_offsets.push_back(built.bytes.size());
    built.bytes += page;
    built.packets_begun.push_back(begun);
    built.packets_ended.push_back(ended);
  }
  return built;
}

}  // namespace quarnel::test

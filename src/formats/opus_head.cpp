#include "formats/opus_head.h"

#include <cstring>

namespace quarnel {

namespace {

constexpr std::size_t VERSION_AT = 8;
constexpr std::size_t CHANNELS_AT = 9;
constexpr std::size_t FAMILY_AT = 18;
constexpr std::size_t STREAMS_AT = 19;
constexpr std::size_t COUPLED_AT = 20;
constexpr std::size_t MAPPING_AT = 21;

}  // namespace

bool begins_opus_head(const unsigned char* data, std::size_t size) noexcept {
  return size >= sizeof OPUS_HEAD_MAGIC &&
         std::memcmp(data, OPUS_HEAD_MAGIC, sizeof OPUS_HEAD_MAGIC) == 0;
}

OpusHead read_opus_head(const unsigned char* data, std::size_t size) noexcept {
  OpusHead head;
  // Versions 0 to 15 share the layout read here; a higher major version
  // is a format of which nothing can be said.
  if (size < FAMILY_AT + 1 || !begins_opus_head(data, size) || data[VERSION_AT] >= 16) {
    return head;
  }
  head.channels = data[CHANNELS_AT];
  head.mapping_family = data[FAMILY_AT];
  if (head.channels == 0) {
    return head;
  }
  if (head.mapping_family == 0) {
    head.valid = head.channels <= 2;
    head.coupled = head.channels - 1;
    return head;
  }
  if (size < MAPPING_AT + head.channels) {
    return head;
  }
  head.streams = data[STREAMS_AT];
  head.coupled = data[COUPLED_AT];
  head.valid =
      head.streams >= 1 && head.coupled <= head.streams && head.streams + head.coupled <= 255;
  return head;
}

}  // namespace quarnel

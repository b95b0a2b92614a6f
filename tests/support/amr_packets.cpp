#include "support/amr_packets.h"

namespace quarnel::test {

namespace {

// Frame bits of each frame type of AMR and AMR-WB (the frame sizes of RFC
// 4867); 0 for the types neither defines, and for no data.
constexpr unsigned AMR_FRAME_BITS[16] = {95, 103, 118, 134, 148, 159, 204, 244,
                                         39, 43,  38,  37,  0,   0,   0,   0};
constexpr unsigned AMR_WB_FRAME_BITS[16] = {132, 177, 253, 285, 317, 365, 397, 461,
                                            477, 40,  0,   0,   0,   0,   0,   0};

unsigned frame_bits(unsigned frame_type, bool wideband) {
  return (wideband ? AMR_WB_FRAME_BITS : AMR_FRAME_BITS)[frame_type & 0x0FU];
}

}  // namespace

Bytes octet_aligned(const Entries& entries, bool wideband) {
  Bytes payload(1, '\xF0');  // CMR 15: no request
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const unsigned follows = i + 1 < entries.size() ? 1 : 0;
    payload.push_back(
        static_cast<char>((follows << 7U) | (entries[i].first << 3U) | (entries[i].second << 2U)));
  }
  for (const auto& entry : entries) {
    payload += Bytes((frame_bits(entry.first, wideband) + 7) / 8, '\x11');
  }
  return payload;
}

Bytes bandwidth_efficient(const Entries& entries, bool wideband) {
  std::vector<unsigned> bits = {1, 1, 1, 1};  // CMR 15
  for (std::size_t i = 0; i < entries.size(); ++i) {
    bits.push_back(i + 1 < entries.size() ? 1 : 0);
    for (int bit = 3; bit >= 0; --bit) {
      bits.push_back((entries[i].first >> static_cast<unsigned>(bit)) & 1U);
    }
    bits.push_back(entries[i].second);
  }
  for (const auto& entry : entries) {
    bits.resize(bits.size() + frame_bits(entry.first, wideband), 0);  // the speech bits
  }
  Bytes payload((bits.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < bits.size(); ++i) {
    const auto bit = static_cast<unsigned>(bits[i] << (7U - static_cast<unsigned>(i % 8)));
    payload[i / 8] = static_cast<char>(static_cast<unsigned char>(payload[i / 8]) | bit);
  }
  return payload;
}

}  // namespace quarnel::test

#include "rtp/rtp_header.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarnel::rtp {
namespace {

// An RTP header (RFC 3550, section 5.1) with `csrcs` CSRCs, an extension
// of `extension_words` words and `padding` bytes of padding (the last of
// them its count) around the payload "speech".
std::vector<unsigned char> packet(unsigned second_byte, unsigned csrcs, unsigned extension_words,
                                  unsigned padding, unsigned padding_count) {
  std::string bytes = {static_cast<char>(0x80U | (padding > 0 ? 0x20U : 0U) |
                                         (extension_words > 0 ? 0x10U : 0U) | csrcs),
                       static_cast<char>(second_byte)};
  bytes += std::string("\x12\x34\0\0\x01\x40\xCA\xFE\xBA\xBE", 10);
  bytes += std::string(4 * std::size_t{csrcs}, '\xCC');
  if (extension_words > 0) {
    bytes += std::string("\xBE\xDE\0", 3) + static_cast<char>(extension_words);
    bytes += std::string(4 * std::size_t{extension_words}, '\xEE');
  }
  bytes += "speech";
  if (padding > 0) {
    bytes += std::string(padding - 1, '\0') + static_cast<char>(padding_count);
  }
  return {bytes.begin(), bytes.end()};
}

// The payload lies past every CSRC (up to 15) and the extension, short of
// the padding; RTCP's packet types (200 to 204: 72 to 76 in the second
// byte's low bits) are not RTP, nor is padding that counts no byte.
TEST(RtpHeader, ThePayloadLiesPastTheCsrcsAndTheExtension) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    RtpParse parse;
  };
  const Case cases[] = {
      {"plain", packet(97, 0, 0, 0, 0), RtpParse::rtp},
      {"marked", packet(0x80 | 97, 0, 0, 0, 0), RtpParse::rtp},
      {"15 CSRCs", packet(97, 15, 0, 0, 0), RtpParse::rtp},
      {"9 CSRCs and an extension", packet(97, 9, 2, 0, 0), RtpParse::rtp},
      {"padded", packet(97, 1, 1, 4, 4), RtpParse::rtp},
      {"padding of no byte", packet(97, 0, 0, 4, 0), RtpParse::not_rtp},
      {"type 71", packet(71, 0, 0, 0, 0), RtpParse::rtp},
      {"sender report", packet(200, 0, 0, 0, 0), RtpParse::rtcp},
      {"receiver report", packet(201, 0, 0, 0, 0), RtpParse::rtcp},
      {"application-defined", packet(204, 0, 0, 0, 0), RtpParse::rtcp},
      {"type 77", packet(77, 0, 0, 0, 0), RtpParse::rtp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtpHeader header;
    ASSERT_EQ(parse_rtp(c.bytes.data(), c.bytes.size(), c.bytes.size(), header), c.parse);
    if (c.parse != RtpParse::rtp) {
      continue;
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.payload), header.payload_size),
              "speech");
    EXPECT_EQ(header.sequence, 0x1234U);
    EXPECT_EQ(header.timestamp, 0x140U);
    EXPECT_EQ(header.ssrc, 0xCAFEBABEU);
    EXPECT_EQ(header.payload_type, c.bytes[1] & 0x7FU);
    EXPECT_EQ(header.marker, (c.bytes[1] & 0x80U) != 0);
  }
}

}  // namespace
}  // namespace quarnel::rtp

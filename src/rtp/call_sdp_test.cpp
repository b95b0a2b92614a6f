#include "rtp/call_sdp.h"

#include <string>

#include <gtest/gtest.h>

namespace quarnel::rtp {
namespace {

// The audio sections only, each at its own connection address (the
// media's over the session's), IPv6 too; a section without a
// connection address or with port 0 (a stream turned down) is none.
TEST(CallSdp, ReadsTheAudioSectionsWhereTheyAreReceived) {
  const std::string sdp =
      "v=0\r\no=- 1 1 IN IP4 192.0.2.9\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
      "m=video 51372 RTP/AVP 99\r\na=rtpmap:99 h263-1998/90000\r\n"
      "m=audio 49170/2 RTP/AVP 0 96 13\r\na=rtpmap:96 AMR-WB/16000/1\r\n"
      "a=fmtp:96 mode-set=2;octet-align=1\r\na=ptime:40\r\n"
      "m=audio 49180 RTP/AVP 97\r\nc=IN IP6 2001:db8::7\r\na=rtpmap:97 opus/48000/2\r\n"
      "m=audio 49190 RTP/AVP 98\r\na=rtpmap:98 AMR/8000\r\na=fmtp:98 octet-align=0\r\n"
      "m=audio 0 RTP/AVP 8\r\n";
  const std::vector<SdpMedia> media = parse_sdp(sdp);
  ASSERT_EQ(media.size(), 3U);
  EXPECT_EQ(format_endpoint(media[0].receiver), "192.0.2.1:49170");
  EXPECT_EQ(media[0].ptime_ms, 40U);
  ASSERT_EQ(media[0].formats.size(), 3U);
  EXPECT_EQ(media[0].formats[0].describe(), "PCMU/8000 ptime 40");
  EXPECT_EQ(media[0].format(96)->describe(), "AMR-WB/16000 octet-align ptime 40");
  EXPECT_TRUE(media[0].format(96)->is_amr_wb());
  EXPECT_FALSE(media[0].format(13)->is_audio());
  EXPECT_EQ(media[0].format(97), nullptr);
  EXPECT_EQ(format_endpoint(media[1].receiver), "[2001:db8::7]:49180");
  EXPECT_EQ(media[1].format(97)->clock_rate, 48000U);
  // octet-align=0 is the bandwidth-efficient layout, as no octet-align is.
  EXPECT_EQ(media[2].format(98)->describe(), "AMR/8000");
}

// Requests and responses whose Content-Type (or its compact form c) is
// application/sdp hold an SDP, cut at Content-Length; nothing else does.
TEST(CallSdp, FindsTheSdpOfSipMessagesOnly) {
  const std::string headers = "Via: SIP/2.0/UDP host\r\nCall-ID: 1\r\n";
  struct Case {
    std::string message;
    const char* body;  // null: none
  };
  const Case cases[] = {
      {"INVITE sip:b@h SIP/2.0\r\n" + headers +
           "Content-Type: application/sdp\r\nContent-Length: 4\r\n\r\nv=0\r\nrest",
       "v=0\r"},
      {"SIP/2.0 200 OK\r\n" + headers + "c: Application/SDP;charset=x\r\n\r\nv=0\n", "v=0\n"},
      {"SIP/2.0 180 Ringing\r\n" + headers + "Content-Length: 0\r\n\r\n", nullptr},
      {"INVITE sip:b@h SIP/2.0\r\nContent-Type: text/plain\r\n\r\nv=0\r\n", nullptr},
      {"HTTP/1.1 200 OK\r\nContent-Type: application/sdp\r\n\r\nv=0\r\n", nullptr},
      {"INVITE sip:b@h SIP/2.0\r\nContent-Type: application/sdp\r\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::optional<std::string_view> body = sip_sdp_body(c.message);
    ASSERT_EQ(body.has_value(), c.body != nullptr);
    if (body) {
      EXPECT_EQ(*body, c.body);
    }
  }
}

// A re-INVITE that keeps the address and port but changes the codec wins
// there; what the first offer said stays whole for a stream that took it.
TEST(CallSdp, TheLatestSdpForAnAddressAndPortWins) {
  const auto offer = [](const char* map) {
    return std::string("v=0\r\nc=IN IP4 192.0.2.1\r\nm=audio 40000 RTP/AVP 97\r\na=rtpmap:97 ") +
           map + "\r\n";
  };
  CallSettings calls;
  calls.add(parse_sdp(offer("AMR/8000")));
  Endpoint receiver = parse_sdp(offer("AMR/8000")).at(0).receiver;
  const SdpMedia* first = calls.find(receiver);
  ASSERT_NE(first, nullptr);
  calls.add(parse_sdp(offer("AMR-WB/16000")));
  ASSERT_NE(calls.find(receiver), nullptr);
  EXPECT_EQ(calls.find(receiver)->format(97)->describe(), "AMR-WB/16000");
  EXPECT_EQ(first->format(97)->describe(), "AMR/8000");
  receiver.port = 40002;
  EXPECT_EQ(calls.find(receiver), nullptr);
}

}  // namespace
}  // namespace quarnel::rtp

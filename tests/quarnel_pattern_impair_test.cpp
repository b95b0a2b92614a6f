// quarnel-pattern impair on captures the tests write: the capture with
// one stream's packets dropped by the pattern is the capture written
// without them, byte for byte, and rtp reads the pattern back from it.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/capture_builder.h"
#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

// A packet of a stream: its sequence number from the stream's first and
// when it came.
struct Arrival {
  int offset;
  double ms;
};

Rtp packet_of(int offset, std::uint32_t ssrc) {
  Rtp rtp;
  rtp.ssrc = ssrc;
  rtp.sequence = static_cast<std::uint16_t>(65530 + offset);  // wraps past 65535
  rtp.timestamp = static_cast<std::uint32_t>(offset) * 160;
  return rtp;
}

// One stream of 30 packets with its own losses (8 and 9), two that come
// late (0 after 1, so word 0 is not the first to arrive, and 14 after
// 15), one twice (20) and a stray, beside another stream, RTCP and
// other UDP: impair drops the first stream's packets whose word is erased
// (a 7-word pattern, wrapping) and leaves every other record as it was.
TEST(QuarnelPatternImpair, DropsOneStreamsPacketsByTheirWords) {
  const TempDir dir;
  std::vector<Arrival> arrivals;
  for (int i = 0; i < 30; ++i) {
    if (i != 0 && i != 8 && i != 9 && i != 14) {
      arrivals.push_back({i, 20.0 * i});
    }
    if (i == 1) {
      arrivals.push_back({0, 20.0 * i + 1});
    }
    if (i == 15) {
      arrivals.push_back({14, 20.0 * i + 1});
    }
    if (i == 20) {
      arrivals.push_back({20, 20.0 * i + 1});
    }
  }
  const std::vector<bool> word = {false, true, false, false, true, true, false};
  const std::string pattern =
      dir.write("p.192", pattern_where(7, [&](std::size_t i) { return word[i]; }));
  Flow other_flow;
  other_flow.source_port = 40002;
  other_flow.destination_port = 5006;
  CaptureBuilder in;
  CaptureBuilder expected;
  for (const Arrival& arrival : arrivals) {
    in.add_rtp(Flow{}, packet_of(arrival.offset, 0x1234ABCD), arrival.ms);
    if (!word[static_cast<std::size_t>(arrival.offset) % 7]) {
      expected.add_rtp(Flow{}, packet_of(arrival.offset, 0x1234ABCD), arrival.ms);
    }
    for (CaptureBuilder* capture : {&in, &expected}) {
      capture->add_rtp(other_flow, packet_of(arrival.offset, 0x77777777), arrival.ms + 0.5);
      if (arrival.offset % 10 == 0) {
        capture->add(Flow{}, rtcp_bytes(0x1234ABCD), arrival.ms + 0.7);
        capture->add(other_flow, "not RTP at all", arrival.ms + 0.8);
      }
    }
  }
  // A stray of the stream, 20000 ahead: rtp ignores it, and it stays.
  for (CaptureBuilder* capture : {&in, &expected}) {
    capture->add_rtp(Flow{}, packet_of(20000, 0x1234ABCD), 300.2);
  }
  const std::string capture = dir.path("in.pcap");
  in.write(capture);
  const Bytes wanted = expected.write(dir.path("expected.pcap"));
  const ProcessResult r =
      pattern_tool({"impair", "--ssrc", "0x1234ABCD", pattern, capture, dir.path("out.pcap")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("out.pcap"), wanted);
  EXPECT_EQ(r.err,
            "quarnel-pattern: SSRC 0x1234abcd: 29 packets, 12 dropped by the pattern, 17 kept; "
            "the pattern wrapped 4 times\n");
  // rtp reads the pattern back, with the capture's own losses added; the
  // other stream is as it was.
  std::string back;
  for (std::size_t i = 0; i < 30; ++i) {
    back += word[i % 7] || i == 8 || i == 9 ? 'X' : '.';
  }
  back.erase(back.find_last_of('.') + 1);
  EXPECT_EQ(rtp_frames(dir.path("out.pcap"), {"--ssrc", "0x1234ABCD"}), back);
  EXPECT_EQ(rtp_frames(dir.path("out.pcap"), {"--port", "5006"}),
            rtp_frames(capture, {"--port", "5006"}));
}

// Without --ssrc or --port impair takes the stream rtp takes, the one with
// most packets, and says so; --port chooses another. The same SSRC from
// the same source to another port (a sender that forks its stream) is
// another stream, and stays.
TEST(QuarnelPatternImpair, TakesTheStreamRtpTakes) {
  const TempDir dir;
  Flow small;
  small.destination_port = 6000;
  Flow fork;
  fork.destination_port = 6002;
  CaptureBuilder in;
  for (int i = 0; i < 12; ++i) {
    in.add_rtp(Flow{}, packet_of(i, 1), 20.0 * i);
    if (i < 6) {
      in.add_rtp(small, packet_of(i, 2), 20.0 * i + 1);
    }
    if (i < 4) {
      in.add_rtp(fork, packet_of(i, 1), 20.0 * i + 2);
    }
  }
  const std::string capture = dir.path("in.pcap");
  in.write(capture);
  const std::string pattern =
      dir.write("p.192", pattern_where(2, [](std::size_t i) { return i == 1; }));
  const ProcessResult r = pattern_tool({"impair", pattern, capture, dir.path("out.pcap")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("3 RTP streams in " + capture + "; took SSRC 0x00000001"), std::string::npos)
      << r.err;
  // Words 0 to 11 of a pattern of 2: started again at words 2, 4 ... 10.
  EXPECT_NE(r.err.find("the pattern wrapped 5 times"), std::string::npos) << r.err;
  EXPECT_EQ(rtp_frames(dir.path("out.pcap"), {"--port", "5004"}), ".X.X.X.X.X.");
  EXPECT_EQ(rtp_frames(dir.path("out.pcap"), {"--port", "6000"}), "......");
  EXPECT_EQ(rtp_frames(dir.path("out.pcap"), {"--port", "6002"}), "....");
  ASSERT_EQ(
      pattern_tool({"impair", "-q", "--port", "6000", pattern, capture, dir.path("out6000.pcap")})
          .status,
      0);
  EXPECT_EQ(rtp_frames(dir.path("out6000.pcap"), {"--port", "6000"}), ".X.X.");
  EXPECT_EQ(rtp_frames(dir.path("out6000.pcap"), {"--port", "5004"}), "............");
}

// A pcapng file stays pcapng: its section and interface blocks as they
// were, the kept packets' blocks as they were.
TEST(QuarnelPatternImpair, KeepsAPcapngFileWhole) {
  const TempDir dir;
  std::vector<Bytes> packets;
  packets.reserve(10);
  for (int i = 0; i < 10; ++i) {
    packets.push_back(ipv4_udp(Flow{}, rtp_bytes(packet_of(i, 5))));
  }
  const Bytes in = pcapng_of_raw_ipv4(packets, 5'000'000'000, 20'000'000);
  const std::string capture = dir.write("in.pcapng", in);
  const std::string pattern = dir.write("p.txt", "..X.X.....\n");
  const ProcessResult r =
      pattern_tool({"impair", "-q", "--format", "text", pattern, capture, dir.path("out.pcapng")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(rtp_frames(dir.path("out.pcapng")), "..X.X.....");
  // Every packet block is the same size: the output is the input without
  // blocks 2 and 4.
  const Bytes out = dir.read("out.pcapng");
  const std::size_t block = (in.size() - out.size()) / 2;
  const std::size_t first = in.size() - 10 * block;
  ASSERT_EQ(in.size() - out.size(), 2 * block);
  EXPECT_EQ(out, in.substr(0, first + 2 * block) + in.substr(first + 3 * block, block) +
                     in.substr(first + 5 * block));

  // A block that holds no packet (an empty name resolution block) right
  // before a dropped packet's block stays.
  const Bytes names("\x04\0\0\0\x10\0\0\0\0\0\0\0\x10\0\0\0", 16);
  const std::string named = dir.write(
      "named.pcapng", in.substr(0, first + 2 * block) + names + in.substr(first + 2 * block));
  ASSERT_EQ(pattern_tool(
                {"impair", "-q", "--format", "text", pattern, named, dir.path("named-out.pcapng")})
                .status,
            0);
  EXPECT_EQ(dir.read("named-out.pcapng"),
            out.substr(0, first + 2 * block) + names + out.substr(first + 2 * block));
}

// An AMR call as quarnel-sample captures it (its own losses in it): rtp
// on the output is the sample's pattern with impair's added.
TEST(QuarnelPatternImpair, AnAmrCallGivesThePatternBack) {
  const TempDir dir;
  const ProcessResult sample = run_process(
      QUARNEL_SAMPLE_BINARY,
      {"300", "5", "11", dir.path("s.bit"), dir.path("own.192"), dir.path("call.pcap")});
  ASSERT_EQ(sample.status, 0) << sample.err;
  ASSERT_EQ(
      pattern_tool({"generate", "--frames", "50", "--model", "gilbert", "--rate", "10", "--burst",
                    "2", "--seed", "4", "--lead-in", "1", "-q", dir.path("impair.192")})
          .status,
      0);
  const ProcessResult r = pattern_tool(
      {"impair", "-q", dir.path("impair.192"), dir.path("call.pcap"), dir.path("out.pcap")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string own = rtp_frames(dir.path("call.pcap"), {"--payload", "amr"});
  const Bytes words = dir.read("impair.192");
  std::string expected;
  for (std::size_t i = 0; i < own.size(); ++i) {
    const std::size_t at = (i % 50) * 2;
    const bool erased = words.substr(at, 2) == pattern_bytes({ERASED});
    expected += own[i] == 'X' || erased ? 'X' : '.';
  }
  const std::string back = rtp_frames(dir.path("out.pcap"), {"--payload", "amr"});
  ASSERT_LE(back.size(), expected.size());
  EXPECT_EQ(back, expected.substr(0, back.size()));
  EXPECT_EQ(expected.find_first_not_of('X', back.size()), std::string::npos);
}

TEST(QuarnelPatternImpair, RefusesWhatItCannotDo) {
  const TempDir dir;
  const std::string pattern =
      dir.write("p.192", pattern_where(1, [](std::size_t) { return true; }));
  expect_usage_errors("impair", {
                                    {{pattern, "-", "out.pcap"},
                                     "impair reads IN three times: give it as a file, not "
                                     "standard input"},
                                    {{pattern, "in.pcap"},
                                     "expected PATTERN, IN and OUT (paths; PATTERN may be - for "
                                     "standard input)"},
                                });
  CaptureBuilder none;
  none.add(Flow{}, "not RTP", 0);
  const std::string capture = dir.path("none.pcap");
  none.write(capture);
  const ProcessResult r = pattern_tool({"impair", pattern, capture, dir.path("out.pcap")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(capture + ": no RTP stream found"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("out.pcap"));
  // OUT may not be IN.
  CaptureBuilder one;
  for (int i = 0; i < 3; ++i) {
    one.add_rtp(Flow{}, packet_of(i, 1), 20.0 * i);
  }
  const Bytes bytes = one.write(capture);
  EXPECT_EQ(pattern_tool({"impair", pattern, capture, capture}).status, 1);
  EXPECT_EQ(dir.read("none.pcap"), bytes);
}

}  // namespace
}  // namespace quarnel::test

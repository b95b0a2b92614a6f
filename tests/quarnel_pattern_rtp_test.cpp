// quarnel-pattern rtp on captures the tests write with libpcap: each case
// states the frames it must give, in the text form ('.' received, 'X'
// erased).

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

// The frames rtp writes for `capture`, as text on one line.
std::string frames_of(const std::string& capture, std::vector<std::string> options = {}) {
  std::vector<std::string> args = {"rtp", "--format", "text", "-q"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {capture, "-"});
  const ProcessResult r = pattern_tool(args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string text = r.out;
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return text;
}

// Packets of one stream, 20 ms and 160 timestamp ticks apart, for each
// sequence number in `sequence` (in arrival order), from `first`.
void add_stream(CaptureBuilder& capture, const Flow& flow, const std::vector<int>& sequence,
                std::uint32_t ssrc = 0x1234ABCD, std::uint16_t first = 1,
                std::uint32_t first_timestamp = 0) {
  double arrival = 1000.0;
  for (const int offset : sequence) {
    Rtp rtp;
    rtp.ssrc = ssrc;
    rtp.sequence = static_cast<std::uint16_t>(first + offset);
    rtp.timestamp = first_timestamp + static_cast<std::uint32_t>(offset) * 160;
    capture.add_rtp(flow, rtp, arrival);
    arrival += 20.0;
  }
}

// One loss among six packets, through every link layer and IP version.
TEST(QuarnelPatternRtp, ReadsEveryLinkLayerAndBothIpVersions) {
  TempDir dir;
  struct Case {
    const char* name;
    Link link;
    Flow flow;
  };
  Flow v6;
  v6.ipv6 = true;
  v6.source = "2001:db8::1";
  v6.destination = "2001:db8::2";
  Flow v4_options;
  v4_options.ip_options = true;
  Flow v6_hop_by_hop = v6;
  v6_hop_by_hop.ip_options = true;
  const std::vector<Case> cases = {
      {"ethernet", Link::ethernet, Flow{}},
      {"ethernet-ipv6", Link::ethernet, v6},
      {"vlan", Link::ethernet_vlan, Flow{}},
      {"sll", Link::sll, Flow{}},
      {"sll2", Link::sll2, v6},
      {"raw", Link::raw, Flow{}},
      {"raw-ipv6", Link::raw, v6},
      {"null", Link::null_loopback, v6},
      {"loop", Link::loop, Flow{}},
      {"ipv4-options", Link::ethernet, v4_options},
      {"ipv6-hop-by-hop", Link::sll, v6_hop_by_hop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureBuilder capture(c.link);
    add_stream(capture, c.flow, {0, 1, 2, 4, 5});
    capture.write(dir.path(c.name));
    EXPECT_EQ(frames_of(dir.path(c.name)), "...X..");
  }
}

TEST(QuarnelPatternRtp, WrapsReordersAndCountsDuplicatesOnce) {
  TempDir dir;
  // Sequence numbers 65533 to 2 with 65535 lost, timestamps across 2^32.
  CaptureBuilder wrap;
  add_stream(wrap, Flow{}, {0, 1, 3, 4, 5}, 0x1234ABCD, 65533, 0xFFFFFFFFU - 319);
  wrap.write(dir.path("wrap"));
  EXPECT_EQ(frames_of(dir.path("wrap")), "..X...");
  // 65535 arriving after 0: late across the wrap, but received.
  CaptureBuilder wrap_reordered;
  add_stream(wrap_reordered, Flow{}, {0, 1, 3, 2, 4, 5}, 0x1234ABCD, 65533, 0xFFFFFFFFU - 319);
  wrap_reordered.write(dir.path("wrap-reordered"));
  EXPECT_EQ(frames_of(dir.path("wrap-reordered")), "......");

  // 4 before 3, 5 twice, 7 to 9 lost.
  CaptureBuilder shuffled;
  add_stream(shuffled, Flow{}, {0, 1, 3, 2, 4, 4, 8, 9});
  shuffled.write(dir.path("shuffled"));
  EXPECT_EQ(frames_of(dir.path("shuffled")), ".....XXX..");
  const ProcessResult r = pattern_tool({"rtp", dir.path("shuffled"), dir.path("out.192")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "quarnel-pattern: SSRC 0x1234abcd: 7 packets, 3 lost, 0 late, 1 duplicates; 10 "
            "frames, 3 erased, 0 silence, rate 30.000000 %\n");
  EXPECT_EQ(dir.read("out.192").size(), 20U);
  const ProcessResult list = pattern_tool({"rtp", "--list", "--json", dir.path("shuffled")});
  EXPECT_EQ(list.out,
            "[{\"ssrc\": \"0x1234abcd\", \"source\": \"192.0.2.1:40000\", \"destination\": "
            "\"192.0.2.2:5004\", \"payload_type\": 97, \"packets\": 7, \"lost\": 3, "
            "\"duplicates\": 1, \"reordered\": 1, \"packet_ms\": 20.0, \"frames_per_packet\": 1, "
            "\"clock_rate\": 8000, \"jitter_ms\": 6.47, \"first\": \"1970-01-01T00:00:01.000000Z\", "
            "\"last\": \"1970-01-01T00:00:01.140000Z\", \"duration_seconds\": 0.140000}]\n");
}

// Two streams and their RTCP on one port pair: the larger is taken unless
// --ssrc says otherwise, and RTCP is never a stream.
TEST(QuarnelPatternRtp, ChoosesAmongStreamsAndSaysHow) {
  TempDir dir;
  CaptureBuilder capture;
  add_stream(capture, Flow{}, {0, 1, 2, 3, 5}, 0xAAAA0001);
  add_stream(capture, Flow{}, {0, 2}, 0xBBBB0002);
  for (int i = 0; i < 4; ++i) {
    capture.add(Flow{}, rtcp_bytes(0xAAAA0001), 2000.0 + i);
  }
  capture.write(dir.path("two.pcap"));

  const ProcessResult list = pattern_tool({"rtp", "--list", dir.path("two.pcap")});
  EXPECT_EQ(list.status, 0);
  ASSERT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 3) << list.out;
  EXPECT_EQ(list.out.find("0xaaaa0001"), list.out.find('\n') + 1) << list.out;
  EXPECT_NE(list.out.find("0xbbbb0002"), std::string::npos);

  const ProcessResult taken =
      pattern_tool({"rtp", "--format", "text", dir.path("two.pcap"), dir.path("a.txt")});
  EXPECT_EQ(taken.status, 0);
  EXPECT_EQ(dir.read("a.txt"), "....X.\n");
  EXPECT_NE(taken.err.find("quarnel-pattern: warning: 2 RTP streams in " + dir.path("two.pcap") +
                           "; took SSRC 0xaaaa0001 (192.0.2.1:40000 to 192.0.2.2:5004, 5 "
                           "packets), the one with most packets; choose another with --ssrc"),
            std::string::npos)
      << taken.err;
  for (const char* ssrc : {"0xBBBB0002", "3149594626"}) {
    EXPECT_EQ(frames_of(dir.path("two.pcap"), {"--ssrc", ssrc}), ".X.");
  }
  const ProcessResult none =
      pattern_tool({"rtp", "--ssrc", "7", dir.path("two.pcap"), dir.path("n")});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "quarnel-pattern: " + dir.path("two.pcap") +
                          ": no RTP stream with SSRC 0x00000007 found\n");
  EXPECT_FALSE(dir.exists("n"));
}

// Timestamps place the frames: a gap in them with no gap in the sequence
// is silence, received; a lost packet erases the slots right after the
// packet before it.
TEST(QuarnelPatternRtp, SilenceIsReceivedAndLossesInsideItAreNot) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> sequence_and_slot;
    const char* frames;
  };
  for (const Case& c : {
           Case{"silence", {{0, 0}, {1, 1}, {2, 2}, {3, 8}, {4, 9}}, ".........."},
           Case{"loss-in-silence", {{0, 0}, {1, 1}, {2, 2}, {4, 8}, {5, 9}}, "...X......"},
           Case{"two-lost-then-silence", {{0, 0}, {3, 6}, {4, 7}}, ".XX....."},
       }) {
    SCOPED_TRACE(c.name);
    CaptureBuilder capture;
    for (const auto& [sequence, slot] : c.sequence_and_slot) {
      Rtp rtp;
      rtp.sequence = static_cast<std::uint16_t>(100 + sequence);
      rtp.timestamp = static_cast<std::uint32_t>(slot) * 160;
      capture.add_rtp(Flow{}, rtp, 1000.0 + 20.0 * slot);
    }
    capture.write(dir.path(c.name));
    EXPECT_EQ(frames_of(dir.path(c.name)), c.frames);
  }
  // Packets of three frames: a lost one erases three.
  CaptureBuilder packets;
  for (const int i : {0, 1, 3}) {
    Rtp rtp;
    rtp.sequence = static_cast<std::uint16_t>(i);
    rtp.timestamp = static_cast<std::uint32_t>(i) * 480;
    packets.add_rtp(Flow{}, rtp, 1000.0 + 60.0 * i);
  }
  packets.write(dir.path("packets"));
  EXPECT_EQ(frames_of(dir.path("packets"), {"--frames-per-packet", "3"}), "......XXX...");
  // --frames cuts or pads.
  EXPECT_EQ(frames_of(dir.path("packets"), {"--frames-per-packet", "3", "--frames", "7"}),
            "......X");
  EXPECT_EQ(frames_of(dir.path("packets"), {"--frames-per-packet", "3", "--frames", "14"}),
            "......XXX.....");
}

// AMR tables of contents of 1 to 4 frames: a Q = 0 frame is erased, a
// no-data entry is received; both layouts give the same frames.
TEST(QuarnelPatternRtp, ReadsAmrTablesOfContents) {
  TempDir dir;
  // Entries as (FT, Q): FT 7 is AMR 12.2, FT 15 no data.
  const std::vector<std::vector<std::pair<unsigned, unsigned>>> packets = {
      {{7, 1}},
      {{7, 1}, {7, 0}},
      {{7, 1}, {15, 1}, {7, 1}},
      {{7, 1}, {7, 1}, {7, 1}, {7, 0}},
  };
  const auto octet_aligned = [](const std::vector<std::pair<unsigned, unsigned>>& entries) {
    Bytes payload(1, '\xF0');  // CMR 15: no request
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const unsigned follows = i + 1 < entries.size() ? 1 : 0;
      payload.push_back(static_cast<char>((follows << 7U) | (entries[i].first << 3U) |
                                          (entries[i].second << 2U)));
    }
    return payload + Bytes(31 * entries.size(), '\x11');
  };
  const auto bandwidth_efficient = [](const std::vector<std::pair<unsigned, unsigned>>& entries) {
    std::vector<unsigned> bits = {1, 1, 1, 1};  // CMR 15
    for (std::size_t i = 0; i < entries.size(); ++i) {
      bits.push_back(i + 1 < entries.size() ? 1 : 0);
      for (int bit = 3; bit >= 0; --bit) {
        bits.push_back((entries[i].first >> static_cast<unsigned>(bit)) & 1U);
      }
      bits.push_back(entries[i].second);
    }
    bits.resize(bits.size() + 244 * entries.size(), 0);  // the speech bits
    Bytes payload((bits.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < bits.size(); ++i) {
      const auto bit = static_cast<unsigned>(bits[i] << (7U - static_cast<unsigned>(i % 8)));
      payload[i / 8] = static_cast<char>(static_cast<unsigned char>(payload[i / 8]) | bit);
    }
    return payload;
  };
  for (const auto& [layout, make] : std::vector<
           std::pair<std::string, Bytes (*)(const std::vector<std::pair<unsigned, unsigned>>&)>>{
           {"amr", +octet_aligned}, {"amr-be", +bandwidth_efficient}}) {
    SCOPED_TRACE(layout);
    CaptureBuilder capture;
    std::uint32_t slot = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      Rtp rtp;
      rtp.sequence = static_cast<std::uint16_t>(i);
      rtp.timestamp = slot * 160;
      rtp.payload = make(packets[i]);
      capture.add_rtp(Flow{}, rtp, 1000.0 + 20.0 * slot);
      slot += static_cast<std::uint32_t>(packets[i].size());
    }
    capture.write(dir.path(layout));
    EXPECT_EQ(frames_of(dir.path(layout), {"--payload", layout}), "..X......X");
  }
}

TEST(QuarnelPatternRtp, APlayoutDelayErasesLatePackets) {
  TempDir dir;
  CaptureBuilder capture;
  for (int i = 0; i < 5; ++i) {
    Rtp rtp;
    rtp.sequence = static_cast<std::uint16_t>(i);
    rtp.timestamp = static_cast<std::uint32_t>(i) * 160;
    capture.add_rtp(Flow{}, rtp, 1000.0 + 20.0 * i + (i == 2 ? 100.0 : 0.0));
  }
  capture.write(dir.path("late"));
  EXPECT_EQ(frames_of(dir.path("late")), ".....");
  EXPECT_EQ(frames_of(dir.path("late"), {"--playout-delay", "100"}), ".....");
  EXPECT_EQ(frames_of(dir.path("late"), {"--playout-delay", "60"}), "..X..");
  const ProcessResult r =
      pattern_tool({"rtp", "--playout-delay=99.5", dir.path("late"), "/dev/null"});
  EXPECT_EQ(r.err,
            "quarnel-pattern: SSRC 0x1234abcd: 5 packets, 0 lost, 1 late, 0 duplicates; 5 "
            "frames, 1 erased, 0 silence, rate 20.000000 %\n");
}

// RTP headers with CSRCs, an extension and padding; fragments skipped and
// said; a snap length that cuts payloads keeps the packets received.
TEST(QuarnelPatternRtp, ReadsWholeHeadersAndSaysWhatItSkipped) {
  TempDir dir;
  CaptureBuilder headers;
  for (int i = 0; i < 4; ++i) {
    Rtp rtp;
    rtp.sequence = static_cast<std::uint16_t>(i);
    rtp.timestamp = static_cast<std::uint32_t>(i) * 160;
    rtp.csrcs = 2;
    rtp.extension_words = 3;
    rtp.padding = 4;
    headers.add_rtp(Flow{}, rtp, 1000.0 + 20.0 * i);
  }
  Flow fragment;
  fragment.fragment = true;
  headers.add_rtp(fragment, Rtp{}, 1100.0);
  headers.write(dir.path("headers"));
  const ProcessResult r = pattern_tool({"rtp", "--format", "text", dir.path("headers"), "-"});
  EXPECT_EQ(r.out, "....\n");
  EXPECT_NE(r.err.find("warning: " + dir.path("headers") +
                       ": 1 IP fragment skipped: fragmented datagrams are not reassembled"),
            std::string::npos)
      << r.err;

  // 14 + 20 + 8 + 12: the RTP header whole, the payload cut.
  CaptureBuilder cut(Link::ethernet, 54);
  add_stream(cut, Flow{}, {0, 1, 3});
  cut.write(dir.path("cut"));
  const ProcessResult c = pattern_tool({"rtp", "--format", "text", dir.path("cut"), "-"});
  EXPECT_EQ(c.out, "..X.\n");
  EXPECT_NE(c.err.find("3 packets cut short by the capture's snap length, 0 of them too short"),
            std::string::npos)
      << c.err;
}

TEST(QuarnelPatternRtp, ReadsPcapngAndStandardInput) {
  TempDir dir;
  std::vector<Bytes> packets;
  for (const int i : {0, 1, 2, 4}) {
    Rtp rtp;
    rtp.sequence = static_cast<std::uint16_t>(i);
    rtp.timestamp = static_cast<std::uint32_t>(i) * 160;
    packets.push_back(ipv4_udp(Flow{}, rtp_bytes(rtp)));
  }
  const std::string pcapng =
      dir.write("call.pcapng", pcapng_of_raw_ipv4(packets, 5'000'000'000, 20'000'000));
  EXPECT_EQ(frames_of(pcapng), "...X.");
  ProcessOptions piped;
  piped.stdin_data = dir.read("call.pcapng");
  const ProcessResult r = pattern_tool({"rtp", "--format", "text", "-q", "-", "-"}, piped);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "...X.\n");
}

// A file that is not a capture, a record cut off, a link type not read:
// named, exit 1, and no output left behind or changed.
TEST(QuarnelPatternRtp, RefusesBadCapturesWithoutWriting) {
  TempDir dir;
  const std::string kept = dir.write("kept.192", "old bytes");
  const auto refused = [&](const std::string& capture, const std::string& message) {
    const ProcessResult r = pattern_tool({"rtp", capture, kept});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, message.size()), message) << r.err;
    EXPECT_EQ(dir.read("kept.192"), "old bytes");
  };
  refused(dir.write("notes.txt", "these are not packets, just some words\n"),
          "quarnel-pattern: " + dir.path("notes.txt") + ": not a pcap or pcapng capture (");

  CaptureBuilder capture;
  add_stream(capture, Flow{}, {0, 1, 2});
  const Bytes whole = capture.write(dir.path("whole.pcap"));
  refused(dir.write("truncated.pcap", whole.substr(0, whole.size() - 10)),
          "quarnel-pattern: " + dir.path("truncated.pcap") + ": record 3: truncated dump file");

  CaptureBuilder wifi(Link::ieee802_11);
  wifi.add_rtp(Flow{}, Rtp{}, 1000.0);
  wifi.write(dir.path("wifi.pcap"));
  refused(dir.path("wifi.pcap"),
          "quarnel-pattern: " + dir.path("wifi.pcap") +
              ": link type IEEE802_11 (105) is not supported; captures of Ethernet, Linux cooked "
              "(SLL, SLL2), raw IP and BSD loopback are\n");
  refused(dir.path("missing.pcap"),
          "quarnel-pattern: " + dir.path("missing.pcap") + ": No such file or directory\n");
  // The capture itself as the output.
  const ProcessResult same = pattern_tool({"rtp", dir.path("whole.pcap"), dir.path("whole.pcap")});
  EXPECT_EQ(same.status, 1);
  EXPECT_EQ(same.err, "quarnel-pattern: " + dir.path("whole.pcap") + " is the same file as " +
                          dir.path("whole.pcap") + "; refusing to overwrite it\n");
  EXPECT_EQ(dir.read("whole.pcap"), whole);
}

TEST(QuarnelPatternRtp, EachMistakeExitsTwoWithItsOwnMessage) {
  expect_usage_errors("rtp", {

                             });
}

}  // namespace
}  // namespace quarnel::test

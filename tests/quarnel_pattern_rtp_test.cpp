// quarnel-pattern rtp on captures the tests write with libpcap: each case
// states the frames it must give, in the text form ('.' received, 'X'
// erased).

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/amr_packets.h"
#include "support/capture_builder.h"
#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

// Packets of one stream, 20 ms and 160 timestamp ticks apart, for each
// sequence number in `sequence` (in arrival order), from `first`: each
// arrives when it was sent, or 1 ms after the packet before when that is
// later (a reordered or repeated one).
void add_stream(CaptureBuilder& capture, const Flow& flow, const std::vector<int>& sequence,
                std::uint32_t ssrc = 0x1234ABCD, std::uint16_t first = 1,
                std::uint32_t first_timestamp = 0) {
  double arrival = 0;
  for (const int offset : sequence) {
    Rtp rtp;
    rtp.ssrc = ssrc;
    rtp.sequence = static_cast<std::uint16_t>(first + offset);
    rtp.timestamp = first_timestamp + static_cast<std::uint32_t>(offset) * 160;
    arrival = std::max(arrival + 1.0, 1000.0 + 20.0 * offset);
    capture.add_rtp(flow, rtp, arrival);
  }
}

// A packet as sent and received: its sequence number, timestamp and
// arrival time.
struct Sent {
  std::int64_t sequence;
  std::int64_t timestamp;
  double arrival_ms;
};

// Raw IPv4 packets 0, 1, 2 and 4 of one stream, 20 ms apart in media time,
// for the capture formats that are written by hand.
std::vector<Bytes> call_with_packet_three_lost() {
  std::vector<Bytes> packets;
  for (const int i : {0, 1, 2, 4}) {
    Rtp rtp;
    rtp.sequence = static_cast<std::uint16_t>(i);
    rtp.timestamp = static_cast<std::uint32_t>(i) * 160;
    packets.push_back(ipv4_udp(Flow{}, rtp_bytes(rtp)));
  }
  return packets;
}

void add_sent(CaptureBuilder& capture, const std::vector<Sent>& packets,
              const Bytes& payload = Bytes(20, '\x55'), std::uint32_t ssrc = 0x1234ABCD) {
  for (const Sent& sent : packets) {
    Rtp rtp;
    rtp.ssrc = ssrc;
    rtp.sequence = static_cast<std::uint16_t>(sent.sequence);
    rtp.timestamp = static_cast<std::uint32_t>(sent.timestamp);
    rtp.payload = payload;
    capture.add_rtp(Flow{}, rtp, sent.arrival_ms);
  }
}

// `count` frames of `frame`.
std::string repeat(std::size_t count, char frame) { return std::string(count, frame); }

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
  Flow v6_authenticated = v6_hop_by_hop;
  v6_authenticated.authentication = true;
  // A fragment header of a whole datagram, and the most extension
  // headers read: fifteen destination options and that fragment header.
  Flow v6_atomic_fragment = v6;
  v6_atomic_fragment.atomic_fragment = true;
  Flow v6_sixteen_headers = v6_atomic_fragment;
  v6_sixteen_headers.destination_options = 15;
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
      {"ipv6-authentication", Link::raw, v6_authenticated},
      {"ipv6-atomic-fragment", Link::ethernet, v6_atomic_fragment},
      {"ipv6-sixteen-headers", Link::raw, v6_sixteen_headers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureBuilder capture(c.link);
    add_stream(capture, c.flow, {0, 1, 2, 4, 5});
    capture.write(dir.path(c.name));
    EXPECT_EQ(rtp_frames(dir.path(c.name)), "...X..");
  }
}

TEST(QuarnelPatternRtp, WrapsReordersAndCountsDuplicatesOnce) {
  TempDir dir;
  // Sequence numbers 65533 to 2 with 65535 lost, timestamps across 2^32.
  CaptureBuilder wrap;
  add_stream(wrap, Flow{}, {0, 1, 3, 4, 5}, 0x1234ABCD, 65533, 0xFFFFFFFFU - 319);
  wrap.write(dir.path("wrap"));
  EXPECT_EQ(rtp_frames(dir.path("wrap")), "..X...");
  // 65535 arriving after 0: late across the wrap, but received.
  CaptureBuilder wrap_reordered;
  add_stream(wrap_reordered, Flow{}, {0, 1, 3, 2, 4, 5}, 0x1234ABCD, 65533, 0xFFFFFFFFU - 319);
  wrap_reordered.write(dir.path("wrap-reordered"));
  EXPECT_EQ(rtp_frames(dir.path("wrap-reordered")), "......");

  // 4 before 3, 5 twice, 7 to 9 lost.
  CaptureBuilder shuffled;
  add_stream(shuffled, Flow{}, {0, 1, 3, 2, 4, 4, 8, 9});
  shuffled.write(dir.path("shuffled"));
  EXPECT_EQ(rtp_frames(dir.path("shuffled")), ".....XXX..");
  const ProcessResult r = pattern_tool({"rtp", dir.path("shuffled"), dir.path("out.192")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "quarnel-pattern: SSRC 0x1234abcd: 7 packets, 3 lost, 0 late, 1 duplicates; 10 "
            "frames, 3 erased, 0 silence, rate 30.000000 %\n");
  EXPECT_EQ(dir.read("out.192").size(), 20U);
  const ProcessResult list = pattern_tool({"rtp", "--list", "--json", dir.path("shuffled")});
  EXPECT_EQ(
      list.out,
      "[{\"ssrc\": \"0x1234abcd\", \"source\": \"192.0.2.1:40000\", \"destination\": "
      "\"192.0.2.2:5004\", \"payload_type\": 97, \"packets\": 7, \"lost\": 3, "
      "\"duplicates\": 1, \"reordered\": 1, \"packet_ms\": 20.0, \"frames_per_packet\": 1, "
      "\"clock_rate\": 8000, \"jitter_ms\": 2.24, \"first\": \"1970-01-01T00:00:01.000000Z\", "
      "\"last\": \"1970-01-01T00:00:01.180000Z\", \"duration_seconds\": 0.180000, "
      "\"other_payload_types\": {}, \"sdp\": null}]\n");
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
    EXPECT_EQ(rtp_frames(dir.path("two.pcap"), {"--ssrc", ssrc}), ".X.");
  }
  const ProcessResult none =
      pattern_tool({"rtp", "--ssrc", "7", dir.path("two.pcap"), dir.path("n")});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "quarnel-pattern: " + dir.path("two.pcap") +
                          ": no RTP stream with SSRC 0x00000007 found\n");
  EXPECT_FALSE(dir.exists("n"));
}

// Timestamps place the frames: a gap in them with no gap in the sequence
// is silence, received; lost packets sit right before the packet after
// them, or, when that one's marker bit begins a talk spurt, right after
// the packet before them.
TEST(QuarnelPatternRtp, SilenceIsReceivedAndLossesInsideItAreNot) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> sequence_and_slot;
    int marked;  // the sequence number whose marker is set, or -1
    const char* frames;
  };
  for (const Case& c : {
           Case{"silence", {{0, 0}, {1, 1}, {2, 2}, {3, 8}, {4, 9}}, -1, ".........."},
           Case{"loss-in-silence", {{0, 0}, {1, 1}, {2, 2}, {4, 8}, {5, 9}}, -1, ".......X.."},
           Case{"loss-before-a-spurt", {{0, 0}, {1, 1}, {2, 2}, {4, 8}, {5, 9}}, 4, "...X......"},
           Case{"two-lost-then-silence", {{0, 0}, {3, 6}, {4, 7}}, -1, "....XX.."},
           Case{"two-lost-before-a-spurt", {{0, 0}, {3, 6}, {4, 7}}, 3, ".XX....."},
       }) {
    SCOPED_TRACE(c.name);
    CaptureBuilder capture;
    for (const auto& [sequence, slot] : c.sequence_and_slot) {
      Rtp rtp;
      rtp.sequence = static_cast<std::uint16_t>(100 + sequence);
      rtp.timestamp = static_cast<std::uint32_t>(slot) * 160;
      rtp.marker = sequence == c.marked;
      capture.add_rtp(Flow{}, rtp, 1000.0 + 20.0 * slot);
    }
    capture.write(dir.path(c.name));
    EXPECT_EQ(rtp_frames(dir.path(c.name)), c.frames);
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
  EXPECT_EQ(rtp_frames(dir.path("packets"), {"--frames-per-packet", "3"}), "......XXX...");
  // --frames cuts or pads.
  EXPECT_EQ(rtp_frames(dir.path("packets"), {"--frames-per-packet", "3", "--frames", "7"}),
            "......X");
  EXPECT_EQ(rtp_frames(dir.path("packets"), {"--frames-per-packet", "3", "--frames", "14"}),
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
  for (const auto& [layout, make] :
       std::vector<std::pair<std::string, Bytes (*)(const Entries&, bool)>>{
           {"amr", octet_aligned}, {"amr-be", bandwidth_efficient}}) {
    SCOPED_TRACE(layout);
    CaptureBuilder capture;
    std::uint32_t slot = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      Rtp rtp;
      rtp.sequence = static_cast<std::uint16_t>(i);
      rtp.timestamp = slot * 160;
      rtp.payload = make(packets[i], false);
      capture.add_rtp(Flow{}, rtp, 1000.0 + 20.0 * slot);
      slot += static_cast<std::uint32_t>(packets[i].size());
    }
    capture.write(dir.path(layout));
    EXPECT_EQ(rtp_frames(dir.path(layout), {"--payload", layout}), "..X......X");
    // Every speech mode of AMR (FT 0 to 7) and AMR-WB (FT 0 to 8), a
    // frame a packet, fits its table and is received.
    for (const bool wideband : {false, true}) {
      CaptureBuilder modes;
      const unsigned count = wideband ? 9 : 8;
      for (unsigned ft = 0; ft < count; ++ft) {
        Rtp rtp;
        rtp.sequence = static_cast<std::uint16_t>(ft);
        rtp.timestamp = ft * (wideband ? 320U : 160U);
        rtp.payload = make({{ft, 1}}, wideband);
        modes.add_rtp(Flow{}, rtp, 1000.0 + 20.0 * ft);
      }
      const std::string name = dir.path(layout + (wideband ? "-wb" : "-nb"));
      modes.write(name);
      EXPECT_EQ(rtp_frames(name, {"--payload", layout}), std::string(count, '.')) << name;
    }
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
  EXPECT_EQ(rtp_frames(dir.path("late")), ".....");
  EXPECT_EQ(rtp_frames(dir.path("late"), {"--playout-delay", "100"}), ".....");
  EXPECT_EQ(rtp_frames(dir.path("late"), {"--playout-delay", "60"}), "..X..");
  EXPECT_EQ(rtp_frames(dir.path("late"), {"--playout-delay", "0"}), "..X..");
  // --jitter-buffer fixed:MS is the same buffer.
  for (const std::string ms : {"100", "60", "0"}) {
    EXPECT_EQ(rtp_frames(dir.path("late"), {"--jitter-buffer", "fixed:" + ms}),
              rtp_frames(dir.path("late"), {"--playout-delay", ms}))
        << ms;
  }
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
  // The first fragment of a datagram, in IPv4 and in IPv6 (offset 0, more
  // fragments to come).
  Flow fragment;
  fragment.fragment = true;
  headers.add_rtp(fragment, Rtp{}, 1100.0);
  Flow v6_fragment = fragment;
  v6_fragment.ipv6 = true;
  v6_fragment.source = "2001:db8::1";
  v6_fragment.destination = "2001:db8::2";
  headers.add_rtp(v6_fragment, Rtp{}, 1110.0);
  headers.write(dir.path("headers"));
  const ProcessResult r = pattern_tool({"rtp", "--format", "text", dir.path("headers"), "-"});
  EXPECT_EQ(r.out, "....\n");
  EXPECT_NE(r.err.find("warning: " + dir.path("headers") +
                       ": 2 IP fragments skipped: fragmented datagrams are not reassembled"),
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
  const std::vector<Bytes> packets = call_with_packet_three_lost();
  const std::string pcapng =
      dir.write("call.pcapng", pcapng_of_raw_ipv4(packets, 5'000'000'000, 20'000'000));
  EXPECT_EQ(rtp_frames(pcapng), "...X.");
  ProcessOptions piped;
  piped.stdin_data = dir.read("call.pcapng");
  const ProcessResult r = pattern_tool({"rtp", "--format", "text", "-q", "-", "-"}, piped);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "...X.\n");
}

// A file that is not a capture, a damaged record, a link type not read:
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
  // A record that claims more bytes than any capture holds, before the
  // last: the file is damaged, not merely cut off.
  Bytes damaged = whole;
  damaged[24 + 8] = damaged[24 + 9] = damaged[24 + 10] = damaged[24 + 11] = '\x7F';
  refused(dir.write("damaged.pcap", damaged),
          "quarnel-pattern: " + dir.path("damaged.pcap") + ": record 1: ");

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

// Every header is bounded by the bytes the capture kept: one that runs
// past them makes the packet cut short, counted, and nothing past them
// is read.
TEST(QuarnelPatternRtp, HeadersPastTheCapturedBytesAreCutShort) {
  TempDir dir;
  CaptureBuilder capture(Link::ethernet, 64);
  add_stream(capture, Flow{}, {0, 1, 3, 4});
  Flow long_extension;
  long_extension.ipv6 = true;
  long_extension.source = "2001:db8::1";
  long_extension.destination = "2001:db8::2";
  long_extension.hop_by_hop_bytes = 2048;
  for (int i = 0; i < 3; ++i) {
    Rtp rtp;
    rtp.ssrc = 0x0BAD0BAD;
    rtp.sequence = static_cast<std::uint16_t>(i);
    capture.add_rtp(long_extension, rtp, 1010.0 + 20.0 * i);
  }
  capture.write(dir.path("cut"));
  const ProcessResult r = pattern_tool({"rtp", "--format", "text", dir.path("cut"), "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "..X..\n");
  EXPECT_NE(r.err.find("warning: " + dir.path("cut") +
                       ": 7 packets cut short by the capture's snap length, 3 of them too short "
                       "to read their RTP header\n"),
            std::string::npos)
      << r.err;
}

// What is not IPv4 or IPv6 as its link layer says, or claims more bytes
// than it holds, is no stream; --list says so and fails.
TEST(QuarnelPatternRtp, PacketsThatAreNotWholeIpAreNotRead) {
  TempDir dir;
  Flow v6;
  v6.ipv6 = true;
  v6.source = "2001:db8::1";
  v6.destination = "2001:db8::2";
  Flow v6_as_v4 = v6;
  v6_as_v4.ethertype = 0x0800;
  Flow v6_too_long = v6;
  v6_too_long.payload_length_excess = 100;
  for (const auto& [name, flow] : std::vector<std::pair<std::string, Flow>>{
           {"v6-as-v4", v6_as_v4}, {"too-long", v6_too_long}}) {
    SCOPED_TRACE(name);
    CaptureBuilder capture;
    add_stream(capture, flow, {0, 1, 2, 3});
    capture.write(dir.path(name));
    const ProcessResult list = pattern_tool({"rtp", "--list", dir.path(name)});
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.out, "");
    EXPECT_EQ(list.err, "quarnel-pattern: " + dir.path(name) + ": no RTP stream found\n");
  }
}

// The frames of AMR packets as their tables say: a lost packet erases as
// many as the packet before it carried; a table that runs into the RTP
// padding does not fit its payload; a table longer than 65,535 entries
// keeps every entry.
TEST(QuarnelPatternRtp, AmrTablesCountEveryFrameAndStopAtThePadding) {
  TempDir dir;
  CaptureBuilder growing;
  const std::vector<std::pair<Sent, Entries>> packets = {
      {{0, 0, 1000}, {{7, 1}}},
      {{1, 160, 1020}, {{7, 1}, {7, 1}}},
      {{3, 800, 1100}, {{7, 1}}},
  };
  for (const auto& [sent, entries] : packets) {
    add_sent(growing, {sent}, octet_aligned(entries));
  }
  growing.write(dir.path("growing"));
  EXPECT_EQ(rtp_frames(dir.path("growing"), {"--payload", "amr"}), "...XX.");

  // Fewer frames at the same step: each later packet carries one frame and
  // a slot of silence, not the two frames of the packets before it.
  CaptureBuilder shrinking;
  for (int i = 0; i < 8; ++i) {
    const Entries entries = i < 4 ? Entries{{7, 1}, {7, 1}} : Entries{{7, 1}};
    add_sent(shrinking, {{i, std::int64_t{i} * 320, 1000.0 + 40 * i}}, octet_aligned(entries));
  }
  shrinking.write(dir.path("shrinking"));
  EXPECT_EQ(rtp_frames(dir.path("shrinking"), {"--payload", "amr"}), repeat(15, '.'));

  CaptureBuilder padded;
  add_sent(padded, {{0, 0, 1000}}, octet_aligned({{7, 1}}));
  Rtp rtp;
  rtp.sequence = 1;
  rtp.timestamp = 160;
  rtp.payload = Bytes("\xF0\xBC", 2);  // CMR, then an entry saying another follows
  rtp.padding = 4;
  padded.add_rtp(Flow{}, rtp, 1020);
  add_sent(padded, {{2, 320, 1040}}, octet_aligned({{7, 1}}));
  padded.write(dir.path("padded"));
  const ProcessResult r =
      pattern_tool({"rtp", "--payload", "amr", "--format", "text", dir.path("padded"), "-"});
  EXPECT_EQ(r.out, ".X.\n");
  EXPECT_NE(r.err.find("1 packet with a table of contents that does not fit the payload"),
            std::string::npos)
      << r.err;

  CaptureBuilder long_table;
  Entries entries(65536, {15, 1});
  entries.push_back({15, 0});
  add_sent(long_table, {{0, 0, 1000}}, bandwidth_efficient(entries));
  add_sent(long_table, {{1, std::int64_t{65537} * 160, 1000 + 65537 * 20.0}},
           bandwidth_efficient({{15, 1}}));
  long_table.write(dir.path("long"));
  EXPECT_EQ(rtp_frames(dir.path("long"), {"--payload", "amr-be"}), repeat(65536, '.') + "X.");
}

// A timestamp step the arrival times do not bear out is said, and there
// the frames follow the sequence numbers: a stream re-based backwards or
// forwards, or stepping by 2^31.
TEST(QuarnelPatternRtp, TimestampsTheArrivalTimesDoNotBearOutAreNotBelieved) {
  TempDir dir;
  struct Case {
    const char* name;
    std::int64_t rebase;  // added to the timestamps from packet 100 on
    std::int64_t step;    // ticks a packet
  };
  for (const Case& c : {Case{"backwards", -1'000'000, 160}, Case{"forwards", 1'000'000'000, 160},
                        Case{"half-cycle", 0, std::int64_t{1} << 31}}) {
    SCOPED_TRACE(c.name);
    const int count = c.step == 160 ? 200 : 8;
    std::vector<Sent> sent;
    for (int i = 0; i < count; ++i) {
      if (i >= 150 && i < 160) {
        continue;  // lost
      }
      sent.push_back({i, i * c.step + (i >= 100 ? c.rebase : 0), 1000.0 + 20 * i});
    }
    CaptureBuilder capture;
    add_sent(capture, sent);
    capture.write(dir.path(c.name));
    const std::string expected =
        count == 200 ? repeat(150, '.') + repeat(10, 'X') + repeat(40, '.') : repeat(8, '.');
    EXPECT_EQ(rtp_frames(dir.path(c.name)), expected);
    // A playout delay measures lateness by the same checked timestamps.
    EXPECT_EQ(rtp_frames(dir.path(c.name), {"--playout-delay", "60"}), expected);
    EXPECT_EQ(rtp_frames(dir.path(c.name), {"--jitter-buffer", "fixed:60"}), expected);
    const ProcessResult r = pattern_tool({"rtp", dir.path(c.name), "/dev/null"});
    const std::string steps = count == 200 ? "1 timestamp step" : "7 timestamp steps";
    EXPECT_NE(r.err.find("warning: SSRC 0x1234abcd: " + steps +
                         " that the arrival times do not bear out, the first at sequence number " +
                         (count == 200 ? "100" : "1") +
                         "; there the frames follow the sequence numbers\n"),
              std::string::npos)
        << r.err;
  }
}

// pcapng clocks: whole seconds near 2^40 (clamped, no overflow) and a
// negative offset, as --list shows the times.
TEST(QuarnelPatternRtp, ReadsPcapngClocksOfAnyResolutionAndOffset) {
  TempDir dir;
  const std::vector<Bytes> packets = call_with_packet_three_lost();
  const std::string far = dir.write(
      "far.pcapng", pcapng_of_raw_ipv4(packets, std::int64_t{1} << 40, 1, PcapngClock{0, 0}));
  EXPECT_EQ(rtp_frames(far), "...X.");
  EXPECT_EQ(pattern_tool({"rtp", "--list", far}).status, 0);

  const std::string early = dir.write(
      "early.pcapng", pcapng_of_raw_ipv4(packets, 5'000'000'000, 20'000'000, PcapngClock{9, -10}));
  const ProcessResult list = pattern_tool({"rtp", "--list", "--json", early});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("\"first\": \"1969-12-31T23:59:55.000000Z\", \"last\": "
                          "\"1969-12-31T23:59:55.060000Z\""),
            std::string::npos)
      << list.out;
}

// The worst calls are still calls: most packets lost, an outage that the
// arrival times confirm, a capture cut off in its last record.
TEST(QuarnelPatternRtp, ReadsTheWorstCalls) {
  TempDir dir;
  // 55 % lost: 9 of every 20 packets received.
  std::vector<Sent> sent;
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    const bool kept = (i * 7) % 20 >= 11 || i == 0 || i == 199;
    if (kept) {
      sent.push_back({i, std::int64_t{i} * 160, 1000.0 + 20 * i});
    }
    expected += kept ? '.' : 'X';
  }
  CaptureBuilder lossy;
  add_sent(lossy, sent);
  lossy.write(dir.path("lossy"));
  EXPECT_EQ(rtp_frames(dir.path("lossy")), expected);
  EXPECT_EQ(rtp_frames(dir.path("lossy"), {"--ssrc", "0x1234abcd"}), expected);

  // 5,000 packets lost in one outage, 100 s by the arrival times; a stray
  // packet far ahead 20 ms after another is no outage, and one far behind
  // (an old packet) is no loss before the first.
  sent.clear();
  for (int i = 0; i < 5400; ++i) {
    if (i < 200 || i >= 5200) {
      sent.push_back({i, std::int64_t{i} * 160, 1000.0 + 20 * i});
    }
  }
  sent.insert(sent.begin() + 100, Sent{20'000, std::int64_t{20'000} * 160, 1000.0 + 20 * 99 + 1});
  sent.insert(sent.end() - 100, Sent{-4'700, std::int64_t{-4'700} * 160, 1000.0 + 20 * 5299 + 1});
  CaptureBuilder outage;
  add_sent(outage, sent);
  outage.write(dir.path("outage"));
  EXPECT_EQ(rtp_frames(dir.path("outage")),
            repeat(200, '.') + repeat(5000, 'X') + repeat(200, '.'));
  const ProcessResult r = pattern_tool({"rtp", dir.path("outage"), "/dev/null"});
  EXPECT_NE(r.err.find("SSRC 0x1234abcd: 1 outage of more than 3000 packets, borne out by the "
                       "arrival times; their packets are lost\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("SSRC 0x1234abcd: 2 packets ignored: a sequence number more than 3000"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(": 400 packets, 5000 lost,"), std::string::npos) << r.err;

  // The last record cut off: read up to it, said, and written.
  CaptureBuilder capture;
  add_stream(capture, Flow{}, {0, 1, 2});
  const Bytes whole = capture.write(dir.path("whole.pcap"));
  const std::string truncated = dir.write("truncated.pcap", whole.substr(0, whole.size() - 10));
  const ProcessResult cut = pattern_tool({"rtp", "--format", "text", truncated, "-"});
  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(cut.out, "..\n");
  EXPECT_EQ(cut.err.substr(0, cut.err.find('\n') + 1),
            "quarnel-pattern: warning: " + truncated +
                ": record 3 is cut short; the capture ends there\n");
}

// Settings that do not fit the stream: an AMR layout that fits none of
// its packets stops the run and names the one that fits; frames per packet
// follow the timestamps unless given, and a given number that disagrees
// with them is said; a clock rate off by a clear factor is said with the
// likely one.
TEST(QuarnelPatternRtp, SettingsThatDoNotFitTheStreamAreDetected) {
  TempDir dir;
  const std::vector<Entries> tables = {{{7, 1}}, {{7, 1}, {7, 0}}, {{2, 1}}, {{7, 1}, {8, 1}}};
  for (const auto& [layout, other, make] :
       std::vector<std::tuple<std::string, std::string, Bytes (*)(const Entries&, bool)>>{
           {"amr", "amr-be", octet_aligned}, {"amr-be", "amr", bandwidth_efficient}}) {
    SCOPED_TRACE(layout);
    CaptureBuilder capture;
    std::int64_t slot = 0;
    for (std::size_t i = 0; i < 12; ++i) {
      const Entries& entries = tables[i % tables.size()];
      add_sent(
          capture,
          {{static_cast<std::int64_t>(i), slot * 160, 1000.0 + 20.0 * static_cast<double>(slot)}},
          make(entries, false));
      slot += static_cast<std::int64_t>(entries.size());
    }
    capture.write(dir.path(layout));
    const ProcessResult wrong =
        pattern_tool({"rtp", "--payload", other, dir.path(layout), dir.path("o")});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("use --payload " + layout + " (or amr-auto)\n"), std::string::npos)
        << wrong.err;
    EXPECT_FALSE(dir.exists("o"));
    const std::string frames = rtp_frames(dir.path(layout), {"--payload", layout});
    EXPECT_EQ(frames, "..X.....X.....X...");
    EXPECT_EQ(rtp_frames(dir.path(layout), {"--payload", "amr-auto"}), frames);
    // Frames of 20 ms read as 10: they would last half the time between
    // their packets.
    const ProcessResult short_frames = pattern_tool(
        {"rtp", "--payload", layout, "--frame-ms", "10", dir.path(layout), "/dev/null"});
    EXPECT_NE(short_frames.err.find("warning: SSRC 0x1234abcd: its packets' frames last shorter "
                                    "than the time between them at --frame-ms 10; its frames "
                                    "are likely --frame-ms 20\n"),
              std::string::npos)
        << short_frames.err;
  }

  // Three frames per packet by the timestamps; a lost packet erases three.
  CaptureBuilder packets;
  add_sent(packets, {{0, 0, 1000}, {1, 480, 1060}, {3, 1440, 1180}, {4, 1920, 1240}});
  packets.write(dir.path("packets"));
  EXPECT_EQ(rtp_frames(dir.path("packets")), "......XXX......");
  const ProcessResult two = pattern_tool(
      {"rtp", "--frames-per-packet", "2", "--format", "text", dir.path("packets"), "-"});
  EXPECT_NE(two.err.find("warning: SSRC 0x1234abcd: --frames-per-packet 2 disagrees with the "
                         "timestamps of most of its packets, which step by 3 frames "
                         "(--frames-per-packet 3)\n"),
            std::string::npos)
      << two.err;

  // 250 packets 20 ms apart whose timestamps step by `step`, in `name`.
  const auto steady = [&dir](const std::string& name, std::int64_t step) {
    std::vector<Sent> sent;
    sent.reserve(250);
    for (int i = 0; i < 250; ++i) {
      sent.push_back({i, std::int64_t{i} * step, 1000.0 + 20 * i});
    }
    CaptureBuilder capture;
    add_sent(capture, sent);
    capture.write(dir.path(name));
  };
  // A 16 kHz clock read at 8000 Hz: its media time runs at twice the
  // arrivals'.
  steady("wideband", 320);
  const ProcessResult slow = pattern_tool({"rtp", dir.path("wideband"), "/dev/null"});
  EXPECT_NE(slow.err.find("warning: SSRC 0x1234abcd: its timestamps run at 2.00 times the "
                          "arrival times at --clock-rate 8000; its clock is likely --clock-rate "
                          "16000\n"),
            std::string::npos)
      << slow.err;
  // --list works its columns out at the same clock, and says so too.
  const ProcessResult listed = pattern_tool({"rtp", "--list", dir.path("wideband")});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.err.find("warning: SSRC 0x1234abcd: its timestamps run at 2.00 times the "
                            "arrival times at --clock-rate 8000; its clock is likely --clock-rate "
                            "16000\n"),
            std::string::npos)
      << listed.err;
  EXPECT_EQ(pattern_tool({"rtp", "--list", "--clock-rate", "16000", dir.path("wideband")}).err, "");
  EXPECT_EQ(rtp_frames(dir.path("wideband"), {"--clock-rate", "16000"}), repeat(250, '.'));
  // A 48 kHz clock is Opus's, whose packets are read as Opus.
  steady("fullband", 960);
  const ProcessResult opus_run = pattern_tool({"rtp", dir.path("fullband"), "/dev/null"});
  EXPECT_NE(opus_run.err.find("its clock is likely --clock-rate 48000 (an Opus stream: --payload "
                              "opus)\n"),
            std::string::npos)
      << opus_run.err;
  EXPECT_EQ(slow.err.find("Opus"), std::string::npos) << slow.err;
  const ProcessResult right =
      pattern_tool({"rtp", "--clock-rate", "16000", dir.path("wideband"), "/dev/null"});
  EXPECT_EQ(right.err,
            "quarnel-pattern: SSRC 0x1234abcd: 250 packets, 0 lost, 0 late, 0 duplicates; 250 "
            "frames, 0 erased, 0 silence, rate 0.000000 %\n");
}

// The report counts the slots of silence among the frames it writes.
TEST(QuarnelPatternRtp, TheReportCountsSilence) {
  TempDir dir;
  CaptureBuilder capture;
  add_sent(capture, {{0, 0, 1000}, {1, 160, 1020}, {2, 1280, 1160}, {4, 1600, 1200}});
  capture.write(dir.path("quiet"));
  const ProcessResult r = pattern_tool({"rtp", "--format", "text", dir.path("quiet"), "-"});
  EXPECT_EQ(r.out, ".........X.\n");
  EXPECT_EQ(r.err,
            "quarnel-pattern: SSRC 0x1234abcd: 4 packets, 1 lost, 0 late, 0 duplicates; 11 "
            "frames, 1 erased, 6 silence, rate 9.090909 %\n");
  // Of the frames written: cut, or padded with received frames.
  for (const auto& [frames, counts] : std::vector<std::pair<std::string, std::string>>{
           {"5", "5 frames, 0 erased, 3 silence, rate 0.000000 %"},
           {"14", "14 frames, 1 erased, 6 silence, rate 7.142857 %"}}) {
    const ProcessResult fitted =
        pattern_tool({"rtp", "--frames", frames, dir.path("quiet"), "/dev/null"});
    EXPECT_NE(fitted.err.find(counts), std::string::npos) << fitted.err;
  }
}

// --list shows what the settings need: packet time, frames per packet,
// likely clock rate and the interarrival jitter (RFC 3550, 6.4.1: J moves
// by (|D| - J) / 16).
TEST(QuarnelPatternRtp, ListsTheTimingOfEachStream) {
  TempDir dir;
  CaptureBuilder capture;
  // Transit changes of 0, +5 and -5 ms: J = 5/16, then + (5 - 5/16)/16.
  add_sent(capture, {{0, 0, 1000}, {1, 480, 1060}, {2, 960, 1125}, {3, 1440, 1180}});
  capture.write(dir.path("jitter"));
  const ProcessResult json = pattern_tool({"rtp", "--list", "--json", dir.path("jitter")});
  EXPECT_NE(json.out.find("\"packets\": 4, \"lost\": 0, \"duplicates\": 0, \"reordered\": 0, "
                          "\"packet_ms\": 60.0, \"frames_per_packet\": 3, \"clock_rate\": 8000, "
                          "\"jitter_ms\": 0.61,"),
            std::string::npos)
      << json.out;
  const ProcessResult table = pattern_tool({"rtp", "--list", dir.path("jitter")});
  EXPECT_EQ(table.status, 0);
  EXPECT_NE(table.out.find("packet ms  frames   clock  jitter ms"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("       60.0       3    8000       0.61"), std::string::npos)
      << table.out;
}

TEST(QuarnelPatternRtp, EachMistakeExitsTwoWithItsOwnMessage) {
  expect_usage_errors(
      "rtp",
      {
          {{"c"}, "expected CAPTURE and OUTPUT (paths, or - for standard input and output)"},
          {{"c", "o", "x"},
           "expected CAPTURE and OUTPUT (paths, or - for standard input and output)"},
          {{"--list", "c", "o"}, "--list takes one CAPTURE (a path, or - for standard input)"},
          {{"--list"}, "--list takes one CAPTURE (a path, or - for standard input)"},
          {{"--json", "c", "o"},
           "--json goes with --list, or with --jitter-buffer for its figures"},
          {{"--port", "70000", "c", "o"},
           "--port takes a port number from 1 to 65535, not '70000'"},
          {{"--ssrc", "0xZZ", "c", "o"},
           "--ssrc takes a 32-bit SSRC, in hex as 0x... or in decimal, not '0xZZ'"},
          {{"--payload", "g729", "c", "o"},
           "unknown payload 'g729'; payloads are generic, amr, amr-be, amr-auto, opus"},
          {{"--payload", "amr", "--frames-per-packet", "2", "c", "o"},
           "--frames-per-packet goes with --payload generic: an AMR payload says how many "
           "frames each packet holds, and an Opus stream takes one word a packet"},
          {{"--clock-rate", "0", "c", "o"},
           "--clock-rate takes a whole number of hertz from 1 to 4294967295, not '0'"},
          {{"--clock-rate", "8000", "--frame-ms", "0.01", "c", "o"},
           "a frame of 0.01 ms at 8000 Hz is not a whole number of timestamp ticks"},
          {{"--clock-rate", "2147483648", "--frame-ms", "8589934592000", "c", "o"},
           "a frame of 8589934592000 ms at 2147483648 Hz is more than 4294967296 timestamp "
           "ticks"},
          {{"--playout-delay", "-5", "c", "o"},
           "--playout-delay takes a duration in milliseconds, not '-5'"},
      });
}

}  // namespace
}  // namespace quarnel::test

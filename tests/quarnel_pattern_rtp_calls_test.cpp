// quarnel-pattern rtp on the calls people capture: real AMR and AMR-WB
// streams from GStreamer's payloader caught by tcpdump on loopback, and
// captures the tests write for what no packaged sender makes (talk spurts
// with discontinuous transmission, jitter, other payload types).

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/amr_packets.h"
#include "support/capture_builder.h"
#include "support/loopback_capture.h"
#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

// A packet as sent and received.
struct Packet {
  std::int64_t sequence;
  std::int64_t timestamp;
  double arrival_ms;
  Bytes payload = Bytes(20, '\x55');
  bool marker = false;
  std::uint8_t payload_type = 97;
};

void add_packets(CaptureBuilder& capture, const std::vector<Packet>& packets,
                 const Flow& flow = Flow{}, std::uint32_t ssrc = 0x1234ABCD) {
  for (const Packet& packet : packets) {
    Rtp rtp;
    rtp.ssrc = ssrc;
    rtp.sequence = static_cast<std::uint16_t>(packet.sequence);
    rtp.timestamp = static_cast<std::uint32_t>(packet.timestamp);
    rtp.payload = packet.payload;
    rtp.marker = packet.marker;
    rtp.payload_type = packet.payload_type;
    capture.add_rtp(flow, rtp, packet.arrival_ms);
  }
}

// `count` packets of one 20 ms frame at 8000 Hz, from sequence number and
// slot 0, each carrying `payload`.
std::vector<Packet> steady(int count, const Bytes& payload = Bytes(20, '\x55')) {
  std::vector<Packet> packets;
  packets.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    packets.push_back({i, std::int64_t{i} * 160, 1000.0 + 20.0 * i, payload});
  }
  return packets;
}

// What rtp writes, as text on one line, with its standard error: the
// same with the fast paths and without them (QUARNEL_SLOW_PATHS), or the
// test fails.
struct Frames {
  std::string text;
  std::string err;
  int status;
};
Frames frames_of(const std::string& capture, const std::vector<std::string>& options = {}) {
  std::vector<std::string> args = {"rtp", "--format", "text"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {capture, "-"});
  const ProcessResult r = pattern_tool(args);
  ProcessOptions slow_paths;
  slow_paths.environment = {"QUARNEL_SLOW_PATHS=1"};
  const ProcessResult slow = pattern_tool(args, slow_paths);
  EXPECT_EQ(slow.status, r.status);
  EXPECT_EQ(slow.out, r.out);
  EXPECT_EQ(slow.err, r.err);
  std::string text = r.out;
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return {text, r.err, r.status};
}

std::string repeat(std::size_t count, char frame) { return std::string(count, frame); }

// A live AMR (rate 8000, amrnbenc) or AMR-WB (16000, voamrwbenc) stream of
// `frames` 20 ms frames of a test tone, sent by rtpamrpay to a loopback
// port and captured into `capture`.
LiveCapture capture_real_stream(const std::string& capture, const std::string& encoder, int rate,
                                int frames) {
  const std::string port = std::to_string(20000 + getpid() % 20000 + rate / 8000);
  return capture_gstreamer(capture, "udp port " + port,
                           "audiotestsrc is-live=true num-buffers=" + std::to_string(frames) +
                               " samplesperbuffer=" + std::to_string(rate / 50) +
                               " ! audio/x-raw,rate=" + std::to_string(rate) + ",channels=1 ! " +
                               encoder + " ! rtpamrpay ! udpsink host=127.0.0.1 port=" + port);
}

// The clock follows the frames the tables of contents show: a real AMR-WB
// stream is read at 16000 Hz and an AMR one at 8000 without --clock-rate,
// every frame received, and --list says the same.
TEST(QuarnelPatternRtpCalls, RealAmrStreamsAreReadAtTheirCodecsClock) {
  struct Case {
    const char* encoder;
    int rate;
  };
  for (const Case& c : {Case{"voamrwbenc", 16000}, Case{"amrnbenc", 8000}}) {
    SCOPED_TRACE(c.encoder);
    if (const std::string missing =
            missing_live_tools({"audiotestsrc", c.encoder, "rtpamrpay", "udpsink"});
        !missing.empty()) {
      GTEST_SKIP() << "no real AMR stream: " << missing << " is not installed";
    }
    TempDir dir;
    const std::string capture = dir.path("call.pcap");
    const LiveCapture sent = capture_real_stream(capture, c.encoder, c.rate, 60);
    if (!sent.skipped.empty()) {
      GTEST_SKIP() << "no real AMR stream: " << sent.skipped;
    }
    ASSERT_EQ(sent.sender.status, 0) << sent.sender.err;

    const ProcessResult list =
        pattern_tool({"rtp", "--list", "--json", "--payload", "amr", capture});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("\"lost\": 0,"), std::string::npos) << list.out;
    // One frame a packet, from the timestamps at the codec's clock. The
    // clock column itself is measured against the arrival times, which a
    // live sender on a loaded machine does not keep to a few per cent in
    // a second of packets, so it is not held to the rate here.
    EXPECT_NE(list.out.find("\"frames_per_packet\": 1, \"clock_rate\": "), std::string::npos)
        << list.out;

    const ProcessResult r =
        pattern_tool({"rtp", "--payload", "amr", "--format", "text", capture, "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = r.out;
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    const auto frames = static_cast<std::size_t>(std::count(text.begin(), text.end(), '.'));
    EXPECT_EQ(text, std::string(frames, '.'));
    // One frame a packet: as many frames as packets, none of them silence.
    const std::string packets = std::to_string(frames) + " packets, 0 lost,";
    EXPECT_NE(r.err.find(packets), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::to_string(frames) + " frames, 0 erased, 0 silence"),
              std::string::npos)
        << r.err;
    EXPECT_GE(frames, 40U);
  }
}

// A named layout checks every packet against its table of contents, past
// the first 1024 as before them: an FT 7 frame 10 bytes short and a
// reserved frame type do not fit, and are erased and said.
TEST(QuarnelPatternRtpCalls, ANamedLayoutChecksEveryPacketsTable) {
  TempDir dir;
  for (const auto& [layout, make] :
       std::vector<std::pair<std::string, Bytes (*)(const Entries&, bool)>>{
           {"amr", octet_aligned}, {"amr-be", bandwidth_efficient}}) {
    SCOPED_TRACE(layout);
    std::vector<Packet> packets = steady(1200, make({{7, 1}}, false));
    const Bytes whole = packets[0].payload;
    packets[1100].payload = whole.substr(0, whole.size() - 10);
    packets[1150].payload = make({{12, 1}}, false);
    packets[10].payload = make({{12, 1}}, false);
    CaptureBuilder capture;
    add_packets(capture, packets);
    capture.write(dir.path(layout));
    std::string expected = repeat(1200, '.');
    expected[10] = expected[1100] = expected[1150] = 'X';
    for (const std::string& payload : {layout, std::string("amr-auto")}) {
      SCOPED_TRACE(payload);
      const Frames r = frames_of(dir.path(layout), {"--payload", payload});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.text, expected);
      EXPECT_NE(r.err.find("SSRC 0x1234abcd: 3 packets with a table of contents that does not "
                           "fit the payload; their frames are erased\n"),
                std::string::npos)
          << r.err;
    }
  }
}

// IPv6 packets with more extension headers than are read are counted and
// said, not dropped without a word.
TEST(QuarnelPatternRtpCalls, IpPacketsWithTooManyExtensionHeadersAreSaid) {
  TempDir dir;
  Flow deep;
  deep.ipv6 = true;
  deep.source = "2001:db8::1";
  deep.destination = "2001:db8::2";
  deep.destination_options = 16;
  deep.atomic_fragment = true;
  CaptureBuilder capture(Link::raw);
  add_packets(capture, steady(6));
  add_packets(capture, steady(3), deep, 0x0DEE9);
  capture.write(dir.path("deep"));
  const Frames r = frames_of(dir.path("deep"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.text, "......");
  EXPECT_NE(r.err.find("warning: " + dir.path("deep") +
                       ": 3 IPv6 packets not read: more than 16 extension headers before the UDP "
                       "header\n"),
            std::string::npos)
      << r.err;
}

// A flow of one packet is not taken for a stream (unless --ssrc names it);
// two flows of one SSRC are told apart by --port, which the hint names.
TEST(QuarnelPatternRtpCalls, OnePacketIsNoStreamAndOneSsrcOnTwoFlowsNamesPort) {
  TempDir dir;
  CaptureBuilder single;
  add_packets(single, steady(1));
  single.write(dir.path("single"));
  const ProcessResult none = pattern_tool({"rtp", "--list", dir.path("single")});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "quarnel-pattern: " + dir.path("single") + ": no RTP stream found\n");
  EXPECT_EQ(frames_of(dir.path("single"), {"--ssrc", "0x1234abcd"}).text, ".");

  CaptureBuilder relay;
  Flow second_leg;
  second_leg.source = "192.0.2.2";
  second_leg.source_port = 6000;
  second_leg.destination = "192.0.2.3";
  second_leg.destination_port = 5006;
  add_packets(relay, steady(5));
  add_packets(relay, steady(4), second_leg);
  relay.write(dir.path("relay"));
  const Frames r = frames_of(dir.path("relay"), {"--ssrc", "0x1234abcd"});
  EXPECT_EQ(r.text, ".....");
  EXPECT_NE(r.err.find("; took SSRC 0x1234abcd (192.0.2.1:40000 to 192.0.2.2:5004, 5 packets), "
                       "the one with most packets; choose another with --port ('quarnel-pattern "
                       "rtp --list' lists them)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(frames_of(dir.path("relay"), {"--ssrc", "0x1234abcd", "--port", "6000"}).text, "....");
}

// A sender with discontinuous transmission: talk spurts of `spurts[i]`
// 20 ms packets, the silences between them of `silences[i]` slots. In a
// silence it sends nothing, or, with `sid`, a comfort-noise frame (SID)
// right after the spurt and every 8th slot after that, as AMR's DTX does.
// The first packet of each spurt has its marker set (unless `unmarked`).
struct DtxPacket {
  std::int64_t slot;
  bool speech;
  bool marker;
};
std::vector<DtxPacket> dtx_stream(const std::vector<int>& spurts, const std::vector<int>& silences,
                                  bool sid, bool unmarked) {
  std::vector<DtxPacket> packets;
  std::int64_t slot = 0;
  for (std::size_t i = 0; i < spurts.size(); ++i) {
    for (int k = 0; k < spurts[i]; ++k) {
      packets.push_back({slot++, true, k == 0 && !unmarked});
    }
    if (i < silences.size()) {
      for (int k = 0; k < silences[i]; ++k, ++slot) {
        if (sid && k % 8 == 0) {
          packets.push_back({slot, false, false});
        }
      }
    }
  }
  return packets;
}

// Lost packets sit by the marker bit: losses at the onset of a spurt are
// erasures right before its first received packet (the hardest frames
// for a decoder stay erased), losses at the end of one right after its
// last, losses in the middle where they were: the pattern is the truth.
// A sender that never sets the marker has every loss right before the
// packet after it.
TEST(QuarnelPatternRtpCalls, LossesInTalkSpurtsSitByTheMarkerBit) {
  TempDir dir;
  const std::vector<int> spurts = {12, 9, 15, 10, 8};
  const std::vector<int> silences = {7, 30, 9, 20};
  for (const bool sid : {false, true}) {
    for (const bool unmarked : {false, true}) {
      SCOPED_TRACE(std::string(sid ? "with SID frames" : "silent") +
                   (unmarked ? ", no marker" : ""));
      const std::vector<DtxPacket> sent = dtx_stream(spurts, silences, sid, unmarked);
      // Packet indices lost: the end of the first spurt (without SID
      // frames), the onset of the third (four packets) and its middle,
      // the onset of the fifth.
      std::vector<std::size_t> lost;
      const auto index_of = [&](std::int64_t slot) {
        return static_cast<std::size_t>(
            std::find_if(sent.begin(), sent.end(),
                         [&](const DtxPacket& p) { return p.slot == slot; }) -
            sent.begin());
      };
      if (!sid) {
        lost = {index_of(10), index_of(11)};
      }
      for (const std::int64_t slot : {58, 59, 60, 61, 65, 66}) {
        lost.push_back(index_of(slot));
      }
      const std::int64_t fifth = 12 + 7 + 9 + 30 + 15 + 9 + 10 + 20;
      lost.push_back(index_of(fifth));
      lost.push_back(index_of(fifth + 1));

      std::vector<Packet> packets;
      std::string truth(static_cast<std::size_t>(sent.back().slot + 1), '.');
      for (std::size_t i = 0; i < sent.size(); ++i) {
        if (std::find(lost.begin(), lost.end(), i) != lost.end()) {
          truth[static_cast<std::size_t>(sent[i].slot)] = 'X';
          continue;
        }
        const Bytes payload = octet_aligned({{sent[i].speech ? 7U : 8U, 1U}});
        packets.push_back({static_cast<std::int64_t>(i), sent[i].slot * 160,
                           1000.0 + 20.0 * static_cast<double>(sent[i].slot), payload,
                           sent[i].marker});
      }
      std::string expected = truth;
      if (unmarked && !sid) {
        // The end of the first spurt moves to the onset of the second.
        expected[10] = expected[11] = '.';
        expected[17] = expected[18] = 'X';
      }
      CaptureBuilder capture;
      add_packets(capture, packets);
      const std::string name = dir.path(std::to_string(sid) + std::to_string(unmarked));
      capture.write(name);
      for (const char* payload : {"generic", "amr"}) {
        SCOPED_TRACE(payload);
        const Frames r = frames_of(name, {"--payload", payload, "-q"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.text, expected);
      }
    }
  }
}

// `count` packets of 20 ms at 8000 Hz sent on time and delayed by a
// uniform draw from [`least_ms`, `most_ms`), kept in order (a packet
// never overtakes the one before), except those in [`lost_from`,
// `lost_to`).
std::vector<Packet> jittered(std::uint64_t seed, int count, double least_ms, double most_ms,
                             int lost_from = 0, int lost_to = 0) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> delay(least_ms, most_ms);
  std::vector<Packet> packets;
  double last = 0;
  for (int i = 0; i < count; ++i) {
    const double arrival = std::max(last + 0.001, 1000.0 + 20.0 * i + delay(random));
    if (i >= lost_from && i < lost_to) {
      continue;
    }
    last = arrival;
    packets.push_back({i, std::int64_t{i} * 160, arrival});
  }
  return packets;
}

// An outage is borne out by its timestamp gap against its arrival gap,
// both exact, however the delay wanders: 5,000 packets lost under jitter
// are an outage, on every seed.
TEST(QuarnelPatternRtpCalls, OutagesUnderJitterAreBorneOut) {
  TempDir dir;
  for (const double most : {30.0, 70.0}) {
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE("delays 10 to " + std::to_string(most) + " ms, seed " + std::to_string(seed));
      CaptureBuilder capture;
      add_packets(capture, jittered(seed, 7000, 10, most, 1000, 6000));
      capture.write(dir.path("outage"));
      const Frames r = frames_of(dir.path("outage"));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.text, repeat(1000, '.') + repeat(5000, 'X') + repeat(1000, '.'));
      EXPECT_NE(r.err.find("SSRC 0x1234abcd: 1 outage of more than 3000 packets, borne out"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.err.find("ignored"), std::string::npos) << r.err;
    }
  }
}

// The value after `key` in a JSON listing, as text.
std::string json_field(const std::string& json, const std::string& key) {
  const std::size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) {
    return "";
  }
  const std::size_t from = at + key.size() + 4;
  return json.substr(from, json.find_first_of(",}", from) - from);
}

// The clock and the packet time are the whole stream's: with delays of up
// to half a packet time, every seed and every length of capture lists
// clock 8000 and warns of no clock. The packet time is the median of the
// spacings: within three standard errors of the median's sampling error
// (1 / (2 f sqrt(n)), f = 1 / 20 ms at the middle of the spacings'
// triangular spread) and the 0.05 ms of its printing.
TEST(QuarnelPatternRtpCalls, JitterUpToHalfAPacketKeepsTheClock) {
  TempDir dir;
  for (const int count : {400, 3000}) {
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE(std::to_string(count) + " packets, seed " + std::to_string(seed));
      CaptureBuilder capture;
      add_packets(capture, jittered(seed, count, 0, 20));
      capture.write(dir.path("jitter"));
      const ProcessResult list = pattern_tool({"rtp", "--list", "--json", dir.path("jitter")});
      ASSERT_EQ(list.status, 0) << list.err;
      EXPECT_EQ(json_field(list.out, "clock_rate"), "8000") << list.out;
      const double standard_error = 20.0 / (2 * std::sqrt(count - 1.0));
      EXPECT_NEAR(std::stod(json_field(list.out, "packet_ms")), 20.0, 3 * standard_error + 0.05)
          << list.out;
      const Frames r = frames_of(dir.path("jitter"));
      EXPECT_EQ(r.text, repeat(static_cast<std::size_t>(count), '.'));
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    }
  }
  // Packets that come in a burst, 2 ms apart (a buffer flushed on the
  // way): their timestamps run at ten times the arrival times, too few to
  // tell the clock by below 10 packets, a clock that is off from 10 on.
  for (const int count : {9, 10}) {
    std::vector<Packet> burst;
    burst.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      burst.push_back({i, std::int64_t{i} * 160, 1000.0 + 2.0 * i});
    }
    CaptureBuilder capture;
    add_packets(capture, burst);
    capture.write(dir.path("burst"));
    const Frames r = frames_of(dir.path("burst"));
    EXPECT_EQ(r.err.find("timestamps run at") != std::string::npos, count == 10) << r.err;
  }
}

// Telephone events (RFC 4733, here payload type 101: event, end bit and
// volume, duration) and comfort noise (RFC 3389, type 13) share the
// audio's SSRC: counted by type, never read as frames, and the frames
// they stand for are silence, not erasures. Losses around them stay
// losses.
TEST(QuarnelPatternRtpCalls, OtherPayloadTypesAreNotTheAudio) {
  TempDir dir;
  const Bytes speech = octet_aligned({{7, 1}});
  const Bytes event("\x05\x0A\x00\xA0", 4);  // digit 5, volume 10, 160 ticks
  const Bytes noise("\x40", 1);              // a comfort-noise level
  std::vector<Packet> packets;
  std::int64_t sequence = 0;
  const auto send = [&](std::int64_t slot, const Bytes& payload, std::uint8_t type,
                        std::int64_t timestamp_slot) {
    packets.push_back({sequence++, timestamp_slot * 160, 1000.0 + 20.0 * static_cast<double>(slot),
                       payload, false, type});
  };
  // Speech 0-9 with 9 lost (right before the event, so it ends the speech
  // before it), an event over slots 10-13 (its timestamp its first's),
  // speech 14-19 with 17 lost, comfort noise at 20 and 28, speech 30-34.
  for (int slot = 0; slot < 10; ++slot) {
    if (slot == 9) {
      ++sequence;
      continue;
    }
    send(slot, speech, 97, slot);
  }
  for (int slot = 10; slot < 14; ++slot) {
    send(slot, event, 101, 10);
  }
  for (int slot = 14; slot < 20; ++slot) {
    if (slot == 17) {
      ++sequence;
      continue;
    }
    send(slot, speech, 97, slot);
  }
  send(20, noise, 13, 20);
  send(28, noise, 13, 28);
  for (int slot = 30; slot < 35; ++slot) {
    send(slot, speech, 97, slot);
  }
  CaptureBuilder capture;
  add_packets(capture, packets);
  capture.write(dir.path("events"));
  std::string expected = repeat(35, '.');
  expected[9] = 'X';
  expected[17] = 'X';
  for (const char* payload : {"amr", "generic", "amr-auto"}) {
    SCOPED_TRACE(payload);
    const Frames r = frames_of(dir.path("events"), {"--payload", payload});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.text, expected);
    EXPECT_NE(r.err.find("SSRC 0x1234abcd: 6 packets of other payload types than its audio's 97 "
                         "(type:packets 101:4,13:2), such as telephone events or comfort noise: "
                         "not read as frames; the frames they stand for are silence\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(": 19 packets, 2 lost, 0 late, 0 duplicates; 35 frames, 2 erased, 14 "
                         "silence"),
              std::string::npos)
        << r.err;
  }
  const ProcessResult list = pattern_tool({"rtp", "--list", "--json", dir.path("events")});
  EXPECT_NE(list.out.find("\"payload_type\": 97, \"packets\": 19, \"lost\": 2,"), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("\"other_payload_types\": {\"101\": 4, \"13\": 2}, \"sdp\": null}"),
            std::string::npos)
      << list.out;
  const ProcessResult table = pattern_tool({"rtp", "--list", dir.path("events")});
  EXPECT_NE(table.out.find("  other types  SDP\n"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("0.680000 s    101:4,13:2   -\n"), std::string::npos) << table.out;

  // A stream whose first packets are comfort noise takes its audio from
  // the first packet of another type; its pattern starts there, as it
  // starts at the first packet of any stream.
  std::vector<Packet> quiet_start = {{0, 0, 1000, noise, false, 13},
                                     {1, 1280, 1160, noise, false, 13}};
  for (int i = 2; i < 8; ++i) {
    quiet_start.push_back(
        {i, std::int64_t{i + 8} * 160, 1000.0 + 20.0 * (i + 8), speech, i == 2, 97});
  }
  CaptureBuilder noise_first;
  add_packets(noise_first, quiet_start);
  noise_first.write(dir.path("noise-first"));
  const Frames r = frames_of(dir.path("noise-first"), {"--payload", "amr"});
  EXPECT_EQ(r.text, repeat(6, '.'));
  EXPECT_NE(r.err.find("audio's 97 (type:packets 13:2)"), std::string::npos) << r.err;
}

// A SIP message (RFC 3261) holding `sdp`: a request when `start` names a
// method, a response when it is a status line.
Bytes sip_message(const std::string& start, const std::string& sdp, bool compact = false) {
  return start + "\r\nVia: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK776asdhds\r\n" +
         "From: <sip:alice@example.com>;tag=1928301774\r\nTo: <sip:bob@example.com>\r\n" +
         "Call-ID: a84b4c76e66710\r\nCSeq: 314159 INVITE\r\n" +
         (compact ? "c: application/sdp\r\nl: "
                  : "Content-Type: application/sdp\r\nContent-Length: ") +
         std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

// An SDP (RFC 4566) receiving audio at `address`:`port` in `formats` (the
// m= line's payload types) with these attribute lines.
std::string sdp_body(const std::string& address, int port, const std::string& formats,
                     const std::string& attributes) {
  return "v=0\r\no=- 20518 0 IN IP4 " + address + "\r\ns=-\r\nc=IN IP4 " + address +
         "\r\nt=0 0\r\nm=audio " + std::to_string(port) + " RTP/AVP " + formats + "\r\n" +
         attributes;
}

// One direction of a call: `count` packets of one AMR-WB frame (octet-
// aligned, or bandwidth-efficient AMR at 8000 Hz with `narrowband`),
// packet `lost` missing, a telephone event in place of packet 12.
std::vector<Packet> call_leg(int count, int lost, bool narrowband, double start_ms) {
  const Bytes frame =
      narrowband ? bandwidth_efficient({{7, 1}}, false) : octet_aligned({{7, 1}}, true);
  const std::int64_t ticks = narrowband ? 160 : 320;
  std::vector<Packet> packets;
  for (int i = 0; i < count; ++i) {
    if (i == lost) {
      continue;
    }
    const double arrival = start_ms + 20.0 * i;
    if (i == 12) {
      packets.push_back({i, ticks * 12, arrival, Bytes("\x01\x0A\x00\xA0", 4), false, 101});
    } else {
      packets.push_back(
          {i, ticks * i, arrival, frame, i == 0, narrowband ? std::uint8_t{98} : std::uint8_t{97}});
    }
  }
  return packets;
}

std::string expected_leg(int count, int lost) {
  std::string frames = repeat(static_cast<std::size_t>(count), '.');
  frames[static_cast<std::size_t>(lost)] = 'X';
  return frames;
}

// The call's SIP sets every stream up: an offer of AMR-WB and AMR
// answered with AMR-WB, both directions' RTP read at 16000 Hz in the
// octet-aligned layout with no option at all, the events not read as
// audio; a re-INVITE moves the callee's stream to a new port, in
// bandwidth-efficient AMR, which the stream there follows. Options given
// still win.
TEST(QuarnelPatternRtpCalls, TheCallsSdpSetsUpItsStreams) {
  TempDir dir;
  Flow caller_sip{false, "192.0.2.1", "192.0.2.2", 5060, 5060};
  Flow callee_sip{false, "192.0.2.2", "192.0.2.1", 5060, 5060};
  const std::string offer =
      sdp_body("192.0.2.1", 40000, "97 98 101",
               "a=rtpmap:97 AMR-WB/16000\r\na=fmtp:97 octet-align=1\r\na=rtpmap:98 AMR/8000\r\n"
               "a=fmtp:98 octet-align=1\r\na=rtpmap:101 telephone-event/8000\r\na=ptime:20\r\n");
  const std::string answer =
      sdp_body("192.0.2.2", 5004, "97 101",
               "a=rtpmap:97 AMR-WB/16000\r\na=fmtp:97 mode-set=0,1,2; octet-align=1\r\n"
               "a=rtpmap:101 telephone-event/8000\r\n");
  const std::string moved =
      sdp_body("192.0.2.1", 40002, "98 101",
               "a=rtpmap:98 AMR/8000\r\na=rtpmap:101 telephone-event/8000\r\n");
  CaptureBuilder capture;
  capture.add(caller_sip, sip_message("INVITE sip:bob@example.com SIP/2.0", offer), 900);
  capture.add(callee_sip, sip_message("SIP/2.0 200 OK", answer, true), 950);
  Flow to_callee{false, "192.0.2.1", "192.0.2.2", 40000, 5004};
  Flow to_caller{false, "192.0.2.2", "192.0.2.1", 5004, 40000};
  Flow to_moved{false, "192.0.2.2", "192.0.2.1", 5004, 40002};
  add_packets(capture, call_leg(40, 5, false, 1000), to_callee, 0xA11CE);
  add_packets(capture, call_leg(30, 8, false, 1001), to_caller, 0xB0B);
  capture.add(caller_sip, sip_message("INVITE sip:bob@example.com SIP/2.0", moved), 1700);
  add_packets(capture, call_leg(20, 3, true, 1800), to_moved, 0xB0B2);
  capture.write(dir.path("call.pcap"));

  const std::string call = dir.path("call.pcap");
  for (const auto& [ssrc, expected] :
       std::vector<std::pair<std::string, std::string>>{{"0xa11ce", expected_leg(40, 5)},
                                                        {"0xb0b", expected_leg(30, 8)},
                                                        {"0xb0b2", expected_leg(20, 3)}}) {
    SCOPED_TRACE(ssrc);
    const Frames r = frames_of(call, {"--ssrc", ssrc});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.text, expected);
    EXPECT_NE(r.err.find("1 lost, 0 late"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("timestamps run at"), std::string::npos) << r.err;
  }
  const ProcessResult list = pattern_tool({"rtp", "--list", "--json", call});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("\"packets\": 38, \"lost\": 1, \"duplicates\": 0, \"reordered\": 0, "
                          "\"packet_ms\": 20.0, \"frames_per_packet\": 1, \"clock_rate\": 16000,"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("\"other_payload_types\": {\"101\": 1}, \"sdp\": \"AMR-WB/16000 "
                          "octet-align\"}"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("\"sdp\": \"AMR/8000\"}"), std::string::npos) << list.out;
  EXPECT_EQ(list.err, "");

  // Options given win over the SDP: a clock of 8000 Hz spreads each
  // AMR-WB packet over two frame slots, as asked (and said).
  const Frames eight = frames_of(call, {"--ssrc", "0xa11ce", "--clock-rate", "8000"});
  EXPECT_EQ(eight.text.size(), 79U);
  EXPECT_NE(eight.err.find("SSRC 0x000a11ce: its timestamps run at 2.00 times the arrival times "
                           "at --clock-rate 8000; its clock is likely --clock-rate 16000"),
            std::string::npos)
      << eight.err;
  const ProcessResult layout =
      pattern_tool({"rtp", "--ssrc", "0xa11ce", "--payload", "amr-be", call, dir.path("o")});
  EXPECT_EQ(layout.status, 1);
  EXPECT_NE(layout.err.find("use --payload amr (or amr-auto)"), std::string::npos) << layout.err;
}

// An SDP given by hand (from a softphone's log, as an SDP or the SIP
// message that held it) sets up a stream whose capture has no SIP.
TEST(QuarnelPatternRtpCalls, AnSdpFileSetsUpAStreamWithoutSip) {
  TempDir dir;
  CaptureBuilder capture;
  add_packets(capture, call_leg(25, 7, false, 1000));
  capture.write(dir.path("rtp.pcap"));
  const std::string sdp =
      sdp_body("192.0.2.2", 5004, "97", "a=rtpmap:97 AMR-WB/16000\r\na=fmtp:97 octet-align=1\r\n");
  dir.write("call.sdp", sdp);
  dir.write("invite.txt", sip_message("INVITE sip:bob@example.com SIP/2.0", sdp));
  for (const char* file : {"call.sdp", "invite.txt"}) {
    SCOPED_TRACE(file);
    const Frames r = frames_of(dir.path("rtp.pcap"), {"--sdp", dir.path(file)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.text, expected_leg(25, 7));
  }
  // An SDP that disagrees with the packets is said, in --list too: a
  // packet time too long, or too short.
  for (const char* ptime : {"60", "10"}) {
    dir.write("wrong.sdp", sdp_body("192.0.2.2", 5004, "97",
                                    "a=rtpmap:97 AMR-WB/16000\r\na=fmtp:97 octet-align=1\r\n"
                                    "a=ptime:" +
                                        std::string(ptime) + "\r\n"));
    const ProcessResult wrong =
        pattern_tool({"rtp", "--list", "--sdp", dir.path("wrong.sdp"), dir.path("rtp.pcap")});
    EXPECT_EQ(wrong.err,
              "quarnel-pattern: warning: SSRC 0x1234abcd: its SDP says AMR-WB/16000 "
              "octet-align ptime " +
                  std::string(ptime) + ", but its packets come 20.0 ms apart\n");
  }
  // Without it the stream is read as a generic payload at 8000 Hz; named
  // AMR, at the clock of the frames its tables show, 16000 Hz, with no
  // warning about its clock.
  EXPECT_EQ(frames_of(dir.path("rtp.pcap")).text.size(), 50U);
  const Frames amr = frames_of(dir.path("rtp.pcap"), {"--payload", "amr"});
  EXPECT_EQ(amr.text, expected_leg(25, 7));
  EXPECT_EQ(amr.err.find("timestamps run at"), std::string::npos) << amr.err;
  const ProcessResult missing =
      pattern_tool({"rtp", "--sdp", dir.path("none.sdp"), dir.path("rtp.pcap"), dir.path("o")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "quarnel-pattern: " + dir.path("none.sdp") + ": No such file or directory\n");
  EXPECT_FALSE(dir.exists("o"));
}

// A short gap that the timestamps step through stays inside its run, and
// packets that come late into it are placed as ever: one like its run's
// fills it, one of its own (frames marked damaged) splits the run, next
// to packets still missing that come later still; late by a playout
// delay, they are erased.
TEST(QuarnelPatternRtpCalls, PacketsLateIntoAGapArePlacedAsEver) {
  TempDir dir;
  const Bytes good = octet_aligned({{7, 1}});
  const Bytes damaged = octet_aligned({{7, 0}});
  std::vector<Packet> packets;
  std::string truth(60, '.');
  // 10 and 11 after 13, 11 damaged; 28 lost; 30 (damaged) after 33, then
  // 29 and 31 after 34; 45 lost.
  std::vector<int> order;
  for (int i = 0; i < 60; ++i) {
    if (i != 10 && i != 11 && i != 28 && i != 29 && i != 30 && i != 31 && i != 45) {
      order.push_back(i);
    }
    if (i == 13) {
      order.insert(order.end(), {10, 11});
    } else if (i == 33) {
      order.push_back(30);
    } else if (i == 34) {
      order.insert(order.end(), {29, 31});
    }
  }
  truth[11] = truth[28] = truth[30] = truth[45] = 'X';
  double arrival = 1000;
  for (const int i : order) {
    arrival = std::max(arrival + 1, 1000.0 + 20.0 * i);
    packets.push_back({i, std::int64_t{i} * 160, arrival, i == 11 || i == 30 ? damaged : good});
  }
  CaptureBuilder capture;
  add_packets(capture, packets);
  capture.write(dir.path("late"));
  EXPECT_EQ(frames_of(dir.path("late"), {"--payload", "amr", "-q"}).text, truth);
  // With a playout delay of 10 ms the packets that came late are erased.
  std::string late = truth;
  late[10] = late[11] = late[29] = late[30] = late[31] = 'X';
  EXPECT_EQ(frames_of(dir.path("late"), {"--payload", "amr", "-q", "--playout-delay", "10"}).text,
            late);
}

}  // namespace
}  // namespace quarnel::test

// quarnel-pattern rtp on Opus calls (RFC 7587): one pattern word a packet,
// whatever each packet lasts, so that the pattern read from a call applies
// to an Ogg Opus file of the same packets.

#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/capture_builder.h"
#include "support/loopback_capture.h"
#include "support/ogg_opus_file.h"
#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

const std::string QUARNEL = QUARNEL_BINARY;

// The sender's packets: TOC configurations of 10, 20, 40 and 60 ms
// (RFC 6716, 3.1: SILK narrowband 0 to 3, hybrid super-wideband 13 of 20
// ms, CELT fullband 31 of 20 ms, here two frames of it: 40 ms).
struct Sent {
  OggAudioPacket packet;
  unsigned samples;  // at 48 kHz
};
std::vector<Sent> sent_packets(std::size_t count) {
  struct Kind {
    unsigned config, frames, samples;
  };
  const Kind kinds[] = {{1, 1, 960},  {1, 1, 960},  {3, 1, 2880}, {0, 1, 480},
                        {2, 1, 1920}, {13, 1, 960}, {31, 2, 1920}};
  std::vector<Sent> sent;
  for (std::size_t i = 0; i < count; ++i) {
    const Kind& kind = kinds[i % std::size(kinds)];
    sent.push_back(
        {opus_packet(kind.config, kind.frames, 30 + i % 17, static_cast<std::uint32_t>(i)),
         kind.samples});
  }
  return sent;
}

struct Call {
  std::vector<Sent> sent;    // the Opus packets, in order
  std::vector<bool> erased;  // of them, those the receiver lacks or cannot use
};

// A call whose Opus packets have sequence numbers 0 on, but for a
// telephone event at `event_at` (which takes a sequence number and no
// word); `lost` packets never arrive, and `broken` arrive with a TOC that
// breaks RFC 6716's rules (code 3, no frames): a decoder drops them.
Call write_call(const std::string& path, std::size_t packets, std::size_t event_at,
                const std::set<std::size_t>& lost, const std::set<std::size_t>& broken) {
  Call call{sent_packets(packets), std::vector<bool>(packets)};
  CaptureBuilder capture;
  std::uint32_t timestamp = 7000;
  double arrival_ms = 1000;
  std::uint16_t sequence = 0;
  for (std::size_t i = 0; i < packets; ++i) {
    if (i == event_at) {
      Rtp event;
      event.sequence = sequence++;
      event.timestamp = timestamp;
      event.payload_type = 101;
      event.payload = Bytes("\x01\x0a\x00\xa0", 4);
      capture.add_rtp(Flow{}, event, arrival_ms);
    }
    const Sent& packet = call.sent[i];
    Rtp rtp;
    rtp.sequence = sequence++;
    rtp.timestamp = timestamp;
    rtp.payload_type = 111;
    rtp.payload = broken.contains(i) ? Bytes{static_cast<char>(packet.packet.bytes[0] | 3), 0}
                                     : packet.packet.bytes;
    if (!lost.contains(i)) {
      capture.add_rtp(Flow{}, rtp, arrival_ms);
    }
    call.erased[i] = lost.contains(i) || broken.contains(i);
    timestamp += packet.samples;
    arrival_ms += packet.samples / 48.0;
  }
  capture.write(path);
  return call;
}

std::string text_of(const std::vector<bool>& erased) {
  std::string text;
  for (const bool e : erased) {
    text += e ? 'X' : '.';
  }
  return text;
}

std::string one_line(std::string text) {
  std::erase(text, '\n');
  return text;
}

TEST(QuarnelPatternRtpOpus, OneWordAPacketWhateverItLasts) {
  TempDir dir;
  const std::string capture = dir.path("call.pcap");
  const Call call = write_call(capture, 60, 30, {5, 12, 13, 27, 41}, {20});
  ProcessOptions slow;
  slow.environment = {"QUARNEL_SLOW_PATHS=1"};
  for (const ProcessOptions& options : {ProcessOptions{}, slow}) {
    const ProcessResult r =
        pattern_tool({"rtp", "--payload", "opus", "--format", "text", capture, "-"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(one_line(r.out), text_of(call.erased));
    // The telephone event and the broken packet are warned of; the
    // packets' changing durations are not a fault of the stream.
    EXPECT_NE(r.err.find("1 packet with a table of contents that does not fit"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("SSRC 0x1234abcd: 1 packet of other payload types than its audio's 111 "
                         "(type:packets 101:1), such as telephone events or comfort noise: not "
                         "read as Opus packets; they take no word of the pattern\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("timestamps"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("frames last"), std::string::npos) << r.err;
  }

  // The list gives the packet times the TOCs say.
  const ProcessResult list = pattern_tool({"rtp", "--list", "--payload", "opus", capture});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("0x1234abcd: Opus packets of 10,20,40,60 ms\n"), std::string::npos)
      << list.out;
  const ProcessResult json =
      pattern_tool({"rtp", "--list", "--json", "--payload", "opus", capture});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find(", \"opus_packet_ms\": [10, 20, 40, 60]}"), std::string::npos)
      << json.out;

  // The SDP's opus/48000/2 needs no option.
  const std::string sdp =
      "v=0\r\no=- 1 1 IN IP4 192.0.2.2\r\ns=-\r\nc=IN IP4 192.0.2.2\r\nt=0 0\r\n"
      "m=audio 5004 RTP/AVP 111 101\r\na=rtpmap:111 opus/48000/2\r\n"
      "a=rtpmap:101 telephone-event/48000\r\n";
  const ProcessResult from_sdp =
      pattern_tool({"rtp", "--sdp", dir.write("call.sdp", sdp), "--format", "text", capture, "-"});
  EXPECT_EQ(from_sdp.status, 0) << from_sdp.err;
  EXPECT_EQ(one_line(from_sdp.out), text_of(call.erased));
}

// RFC 7587's clock is 48 kHz whatever the packets last: a stream whose
// timestamps run at 8 kHz (another codec's, read as Opus) is warned of with
// its likely clock, since a jitter buffer would play it six times too fast.
TEST(QuarnelPatternRtpOpus, AStreamOnAnotherClockIsWarnedOf) {
  TempDir dir;
  CaptureBuilder capture;
  const OggAudioPacket packet = opus_packet(1, 1, 20, 1);
  for (std::uint16_t i = 0; i < 50; ++i) {
    Rtp rtp;
    rtp.sequence = i;
    rtp.timestamp = 160U * i;
    rtp.payload_type = 111;
    rtp.payload = packet.bytes;
    capture.add_rtp(Flow{}, rtp, 1000.0 + 20.0 * i);
  }
  const std::string path = dir.path("call.pcap");
  capture.write(path);
  const std::string warning =
      "quarnel-pattern: warning: SSRC 0x1234abcd: its timestamps run at 0.17 times the arrival "
      "times at --clock-rate 48000; its clock is likely --clock-rate 8000\n";
  for (const char* buffer : {"fixed:40", "adaptive"}) {
    const ProcessResult r =
        pattern_tool({"rtp", "--payload", "opus", "--jitter-buffer", buffer, path, "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
  }
}

// Packet times other than the four calls use are "other" in the text and
// exact in the JSON (2.5 ms steps); a stream read as another payload has
// no Opus times.
TEST(QuarnelPatternRtpOpus, TheListGivesEveryPacketTime) {
  TempDir dir;
  CaptureBuilder capture;
  // CELT narrowband 2.5 ms (config 16), six 20 ms SILK frames (120 ms),
  // one 20 ms frame.
  const OggAudioPacket packets[] = {opus_packet(16, 1, 20, 1), opus_packet(1, 6, 20, 2),
                                    opus_packet(1, 1, 20, 3)};
  const unsigned samples[] = {120, 5760, 960};
  std::uint32_t timestamp = 0;
  for (std::uint16_t i = 0; i < 30; ++i) {
    Rtp rtp;
    rtp.sequence = i;
    rtp.timestamp = timestamp;
    rtp.payload_type = 111;
    rtp.payload = packets[i % 3].bytes;
    capture.add_rtp(Flow{}, rtp, 1000.0 + timestamp / 48.0);
    timestamp += samples[i % 3];
  }
  const std::string path = dir.path("call.pcap");
  capture.write(path);
  const ProcessResult text = pattern_tool({"rtp", "--list", "--payload", "opus", path});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("0x1234abcd: Opus packets of 20,other ms\n"), std::string::npos)
      << text.out;
  const ProcessResult json = pattern_tool({"rtp", "--list", "--json", "--payload", "opus", path});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find(", \"opus_packet_ms\": [2.5, 20, 120]}]\n"), std::string::npos)
      << json.out;
  const ProcessResult generic = pattern_tool({"rtp", "--list", "--json", path});
  EXPECT_EQ(generic.status, 0) << generic.err;
  EXPECT_EQ(generic.out.find("opus"), std::string::npos) << generic.out;
}

// The call's pattern on the sender's Ogg Opus file: the packets the call
// lost are concealed, the others copied.
TEST(QuarnelPatternRtpOpus, TheCallsPatternAppliesToAnOggOpusFileOfItsPackets) {
  TempDir dir;
  const std::string capture = dir.path("call.pcap");
  const Call call = write_call(capture, 400, 100, {3, 4, 5, 77, 150, 151, 399 - 1}, {200});
  const ProcessResult r =
      pattern_tool({"rtp", "--payload", "opus", "-q", capture, dir.path("call.192")});
  ASSERT_EQ(r.status, 0) << r.err;
  OggOpusStream stream;
  stream.id_header = opus_head(1);
  stream.comment_header = opus_tags();
  stream.page_segments = {50, 7};
  for (const Sent& sent : call.sent) {
    stream.packets.push_back(sent.packet);
  }
  const std::string in = dir.write("in.opus", build_ogg_opus(stream).bytes);
  const ProcessResult q = run_process(QUARNEL, {in, dir.path("call.192"), dir.path("out.opus")});
  EXPECT_EQ(q.status, 0) << q.err;
  EXPECT_NE(q.err.find("Processed frames ..................... : 400 "), std::string::npos)
      << q.err;
  EXPECT_TRUE(dir.read("out.opus") == build_ogg_opus(stream, call.erased).bytes);
}

// A live Opus stream from GStreamer (opusenc of `frame_ms` packets, then
// rtpopuspay) to a loopback port, captured into `capture`.
LiveCapture capture_live_opus(const std::string& capture, int frame_ms) {
  const std::string port = std::to_string(21000 + getpid() % 20000);
  return capture_gstreamer(capture, "udp port " + port,
                           "audiotestsrc is-live=true num-buffers=50 samplesperbuffer=960 ! "
                           "audio/x-raw,rate=48000,channels=1 ! opusenc frame-size=" +
                               std::to_string(frame_ms) +
                               " ! rtpopuspay ! udpsink host=127.0.0.1 port=" + port);
}

// A real stream: every packet received and one word each, at the packet
// time opusenc was asked for.
TEST(QuarnelPatternRtpOpus, ARealStreamIsOneWordAPacket) {
  for (const int frame_ms : {20, 60}) {
    SCOPED_TRACE(frame_ms);
    TempDir dir;
    const std::string capture = dir.path("call.pcap");
    if (const std::string missing =
            missing_live_tools({"audiotestsrc", "opusenc", "rtpopuspay", "udpsink"});
        !missing.empty()) {
      GTEST_SKIP() << "no live Opus stream: " << missing << " is not installed";
    }
    const LiveCapture sent = capture_live_opus(capture, frame_ms);
    if (!sent.skipped.empty()) {
      GTEST_SKIP() << "no live Opus stream: " << sent.skipped;
    }
    ASSERT_EQ(sent.sender.status, 0) << sent.sender.err;
    const ProcessResult list = pattern_tool({"rtp", "--list", "--payload", "opus", capture});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(": Opus packets of " + std::to_string(frame_ms) + " ms\n"),
              std::string::npos)
        << list.out;
    const ProcessResult r =
        pattern_tool({"rtp", "--payload", "opus", "--format", "text", capture, "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = one_line(r.out);
    EXPECT_GE(text.size(), std::size_t{5});
    EXPECT_EQ(text, std::string(text.size(), '.'));
    EXPECT_NE(r.err.find(std::to_string(text.size()) + " packets, 0 lost,"), std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace quarnel::test

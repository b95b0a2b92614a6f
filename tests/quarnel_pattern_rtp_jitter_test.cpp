// quarnel-pattern rtp --jitter-buffer on captures the tests write: each
// buffer against a reading of its algorithm written here, apart from the
// tool's, through the delay trace the run writes, and the report's figures
// against that trace's own columns.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "support/capture_builder.h"
#include "support/loopback_capture.h"
#include "support/ogg_opus_file.h"
#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

// A packet as sent: number, timestamp (8000 Hz), marker, and its arrival.
struct Packet {
  std::int64_t sequence;
  std::int64_t timestamp;
  bool marker;
  std::int64_t arrival_ns;
  std::int64_t lasts = 0;  // ticks, as its payload says (0: it does not)
};

// Packets i = 0.. of 20 ms (160 ticks) sent at 20 ms i; `delay_ns(i)`
// the network delay of each; in arrival order.
template <typename Delay>
std::vector<Packet> stream_of(int count, Delay delay_ns) {
  std::vector<Packet> packets;
  packets.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    packets.push_back({i, 160LL * i, i == 0, 20'000'000LL * i + delay_ns(i)});
  }
  std::stable_sort(packets.begin(), packets.end(),
                   [](const Packet& a, const Packet& b) { return a.arrival_ns < b.arrival_ns; });
  return packets;
}

// Uniform on [0, range) from a fixed LCG (Knuth's MMIX constants).
class Uniform {
 public:
  explicit Uniform(std::uint64_t seed) : state_(seed) {}
  std::int64_t operator()(std::int64_t range) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::int64_t>((state_ >> 11U) % static_cast<std::uint64_t>(range));
  }

 private:
  std::uint64_t state_;
};

// With `opus`, the packets are Opus (payload type 111), payload i that of
// sequence number i.
void write_capture(const std::string& path, const std::vector<Packet>& packets,
                   const std::vector<Bytes>& opus = {}) {
  CaptureBuilder capture;
  for (const Packet& packet : packets) {
    Rtp rtp;
    rtp.sequence = static_cast<std::uint16_t>(packet.sequence);
    rtp.timestamp = static_cast<std::uint32_t>(packet.timestamp);
    rtp.marker = packet.marker;
    if (!opus.empty()) {
      rtp.payload_type = 111;
      rtp.payload = opus[static_cast<std::size_t>(packet.sequence)];
    }
    capture.add_rtp(Flow{}, rtp, 1000.0 + static_cast<double>(packet.arrival_ns) / 1e6);
  }
  capture.write(path);
}

// One row of a delay trace; `received` false for a lost packet.
struct Row {
  std::int64_t sequence = 0;
  double media_ms = 0;
  bool received = false;
  double arrival_ms = 0;
  double network_ms = 0;
  double playout_ms = 0;
  bool late = false;
};

std::vector<Row> read_trace(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "seq,media_ms,arrival_ms,network_delay_ms,playout_delay_ms,late");
  std::vector<Row> rows;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) {
      cells.push_back(cell);
    }
    if (line.back() == ',') {
      cells.emplace_back();
    }
    EXPECT_EQ(cells.size(), 6U) << line;
    if (cells.size() != 6) {
      break;
    }
    Row row;
    row.sequence = std::stoll(cells[0]);
    row.media_ms = std::stod(cells[1]);
    row.received = !cells[2].empty();
    if (row.received) {
      row.arrival_ms = std::stod(cells[2]);
      row.network_ms = std::stod(cells[3]);
      row.late = cells[5] == "1";
    }
    row.playout_ms = std::stod(cells[4]);
    rows.push_back(row);
  }
  return rows;
}

// The playout delay (ns, counted from the first packet's network delay)
// each packet had, and whether it was late, by sequence number.
struct Played {
  double playout_ns = 0;
  bool late = false;
};

// Where a buffer sets its delay: the first packet, a packet that begins a
// talk spurt (marker, or more timestamp than the numbers account for at
// the last step), and, until a first silence, the first packet of each
// `every_ns` of media time. Reordered packets never.
class AdaptationPoints {
 public:
  explicit AdaptationPoints(std::int64_t every_ns) : every_ns_(every_ns) {}
  bool operator()(const Packet& packet, std::int64_t media_ns) {
    if (first_) {
      first_ = false;
      top_ = packet.sequence;
      top_timestamp_ = packet.timestamp;
      top_lasts_ = packet.lasts;
      slice_ = media_ns / every_ns_;
      return true;
    }
    if (packet.sequence <= top_) {
      return false;
    }
    // A silence: the timestamp further ahead than the last step, or what
    // the highest packet lasts, accounts for.
    const bool gap = step_ > 0 && packet.timestamp - top_timestamp_ >
                                      (packet.sequence - top_) * std::max(step_, top_lasts_);
    if (packet.sequence == top_ + 1) {
      step_ = packet.timestamp - top_timestamp_;
    }
    top_ = packet.sequence;
    top_timestamp_ = packet.timestamp;
    top_lasts_ = packet.lasts;
    const bool spurt = packet.marker || gap;
    silent_ = silent_ || spurt;
    const std::int64_t slice = media_ns / every_ns_;
    const bool fresh = slice > slice_;
    slice_ = std::max(slice_, slice);
    return spurt || (!silent_ && fresh);
  }

 private:
  std::int64_t every_ns_;
  bool first_ = true;
  bool silent_ = false;
  std::int64_t top_ = 0;
  std::int64_t top_timestamp_ = 0;
  std::int64_t top_lasts_ = 0;
  std::int64_t step_ = 0;
  std::int64_t slice_ = 0;
};

// The media time of a timestamp from the first packet's, truncated to ns.
std::int64_t media_ns_of(std::int64_t timestamp, std::int64_t clock_rate) {
  return timestamp * 1'000'000'000 / clock_rate;
}

std::vector<Played> reference_adaptive(const std::vector<Packet>& packets, double alpha,
                                       double beta, std::int64_t every_ns = 1'000'000'000,
                                       std::int64_t clock_rate = 8000) {
  std::int64_t numbers = 0;
  for (const Packet& packet : packets) {
    numbers = std::max(numbers, packet.sequence + 1);
  }
  std::vector<Played> played(static_cast<std::size_t>(numbers));  // by number
  AdaptationPoints adapts(every_ns);
  const std::int64_t first_arrival = packets.front().arrival_ns;
  double d = 0;
  double v = 0;
  double playout = 0;
  bool first = true;
  for (const Packet& packet : packets) {
    const std::int64_t media_ns = media_ns_of(packet.timestamp, clock_rate);
    const double n = static_cast<double>(packet.arrival_ns - first_arrival - media_ns);
    if (first) {
      d = n;
      v = 0;
    } else {
      d = alpha * d + (1 - alpha) * n;
      v = alpha * v + (1 - alpha) * std::fabs(d - n);
    }
    first = false;
    if (adapts(packet, media_ns)) {
      playout = d + beta * v;
    }
    played[static_cast<std::size_t>(packet.sequence)] = {playout, n > playout};
  }
  return played;
}

std::string run_buffer(const TempDir& dir, const std::string& capture, const std::string& kind,
                       std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"rtp", "--jitter-buffer", kind, "--delay-trace",
                                   dir.path("trace.csv")};
  args.insert(args.end(), more.begin(), more.end());
  args.insert(args.end(), {"--format", "text", capture, dir.path("pattern")});
  const ProcessResult r = pattern_tool(args);
  EXPECT_EQ(r.status, 0) << r.err;
  const Bytes trace = dir.read("trace.csv");
  return {trace.begin(), trace.end()};
}

// Every received packet's playout delay to 1 us and its late flag, the
// trace's delays counted from the smallest network delay.
void expect_same_playout(const std::vector<Row>& rows, const std::vector<Packet>& packets,
                         const std::vector<Played>& expected, const std::string& what) {
  ASSERT_EQ(rows.size(), expected.size()) << what;
  const std::int64_t first_arrival = packets.front().arrival_ns;
  double smallest = INFINITY;
  for (const Packet& packet : packets) {
    smallest = std::min(smallest, static_cast<double>(packet.arrival_ns - first_arrival -
                                                      packet.timestamp * 125'000));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_TRUE(rows[i].received) << what << " packet " << i;
    EXPECT_NEAR(rows[i].playout_ms, (expected[i].playout_ns - smallest) / 1e6, 1e-3)
        << what << " packet " << i;
    EXPECT_EQ(rows[i].late, expected[i].late) << what << " packet " << i;
  }
}

// The five delay traces of the adaptive buffer, and their late packets.
TEST(QuarnelPatternRtpJitter, AdaptiveFollowsTheAlgorithmOnFiveTraces) {
  TempDir dir;
  Uniform uniform(7);
  struct Case {
    const char* name;
    std::vector<Packet> packets;
  };
  std::vector<Case> cases;
  cases.push_back({"constant", stream_of(300, [](int) { return 30'000'000LL; })});
  cases.push_back({"uniform", stream_of(600, [&](int) { return uniform(40'000'000); })});
  cases.push_back({"spike", stream_of(400, [](int i) {
                     return i >= 200 && i < 215
                                ? 20'000'000LL + 300'000'000LL - 20'000'000LL * (i - 200)
                                : 20'000'000LL;
                   })});
  cases.push_back(
      {"step", stream_of(400, [](int i) { return i < 200 ? 20'000'000LL : 120'000'000LL; })});
  // Talk spurts of 40 packets with 25 frames of silence between, the
  // second spurt with no marker (told by its timestamps), jittered.
  std::vector<Packet> dtx;
  for (int i = 0; i < 240; ++i) {
    const int spurt = i / 40;
    dtx.push_back({i, 160LL * (i + 25 * spurt), i % 40 == 0 && spurt != 1,
                   20'000'000LL * (i + 25 * spurt) + uniform(30'000'000)});
  }
  std::stable_sort(dtx.begin(), dtx.end(),
                   [](const Packet& a, const Packet& b) { return a.arrival_ns < b.arrival_ns; });
  cases.push_back({"dtx", dtx});
  for (const Case& c : cases) {
    write_capture(dir.path(c.name), c.packets);
    const std::vector<Row> rows = read_trace(run_buffer(dir, dir.path(c.name), "adaptive"));
    expect_same_playout(rows, c.packets, reference_adaptive(c.packets, 0.998002, 4), c.name);
    // Other constants, and a faster adaptation.
    const std::vector<Row> fast =
        read_trace(run_buffer(dir, dir.path(c.name), "adaptive:0.9,2", {"--adapt-every", "0.3"}));
    expect_same_playout(fast, c.packets, reference_adaptive(c.packets, 0.9, 2, 300'000'000),
                        std::string(c.name) + " fast");
  }
}

// A relay on loopback that holds each datagram it gets on its own port for
// a delay of its own (uniform on [0, 60 ms), and 250 ms for every 50th)
// before it sends it on to `to_port`: jitter and reordering on a real
// stream. It stops 2 s after the last datagram, or after 40 s, and then
// makes the file `done`.
class DelayingRelay {
 public:
  DelayingRelay(std::uint16_t to_port, std::string done)
      : to_port_(to_port), done_(std::move(done)) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      run();
      if (std::FILE* file = std::fopen(done_.c_str(), "w"); file != nullptr) {
        std::fclose(file);
      }
    });
  }
  DelayingRelay(const DelayingRelay&) = delete;
  DelayingRelay& operator=(const DelayingRelay&) = delete;
  ~DelayingRelay() {
    if (thread_.joinable()) {
      thread_.join();
    }
    if (socket_ >= 0) {
      ::close(socket_);
    }
  }
  [[nodiscard]] std::uint16_t port() const noexcept { return port_; }

 private:
  using Clock = std::chrono::steady_clock;
  void run() {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(to_port_);
    std::multimap<Clock::time_point, std::string> held;
    Uniform uniform(17);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(40);
    Clock::time_point last = Clock::now() + std::chrono::seconds(20);  // the sender's start
    int count = 0;
    while (Clock::now() < end && (Clock::now() < last + std::chrono::seconds(2) || !held.empty())) {
      const Clock::time_point now = Clock::now();
      while (!held.empty() && held.begin()->first <= now) {
        const std::string& datagram = held.begin()->second;
        ::sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
        held.erase(held.begin());
      }
      const auto wait =
          held.empty()
              ? std::chrono::milliseconds(50)
              : std::chrono::duration_cast<std::chrono::milliseconds>(held.begin()->first - now);
      pollfd ready{socket_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(std::clamp<long long>(wait.count(), 0, 50))) > 0) {
        char buffer[2048];
        const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
        if (got > 0) {
          last = Clock::now();
          const std::int64_t delay_us = ++count % 50 == 0 ? 250'000 : uniform(60'000);
          held.emplace(last + std::chrono::microseconds(delay_us),
                       std::string(buffer, static_cast<std::size_t>(got)));
        }
      }
    }
  }

  std::uint16_t to_port_;
  std::string done_;
  int socket_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// The RTP packets of a pcap file of IPv4 on loopback (Ethernet framing,
// as tcpdump writes it: microseconds, or nanoseconds by its magic), in
// arrival order, numbered and timed from the first.
std::vector<Packet> read_loopback_capture(const std::string& path) {
  std::vector<Packet> packets;
  const Bytes file = [&] {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    Bytes bytes;
    if (in != nullptr) {
      char block[65536];
      for (std::size_t got = 0; (got = std::fread(block, 1, sizeof block, in)) > 0;) {
        bytes.append(block, got);
      }
      std::fclose(in);
    }
    return bytes;
  }();
  const auto u8 = [&](std::size_t at) { return static_cast<std::uint8_t>(file[at]); };
  const auto le32 = [&](std::size_t at) {
    return std::uint32_t{u8(at)} | std::uint32_t{u8(at + 1)} << 8U |
           std::uint32_t{u8(at + 2)} << 16U | std::uint32_t{u8(at + 3)} << 24U;
  };
  const auto be16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(u8(at) << 8U | u8(at + 1));
  };
  const auto be32 = [&](std::size_t at) { return std::uint32_t{be16(at)} << 16U | be16(at + 2); };
  if (file.size() < 24 || (le32(0) != 0xA1B2C3D4 && le32(0) != 0xA1B23C4D) || le32(20) != 1) {
    ADD_FAILURE() << path << " is no little-endian Ethernet pcap file";
    return packets;
  }
  const std::int64_t fraction_ns = le32(0) == 0xA1B2C3D4 ? 1000 : 1;
  std::uint16_t first_sequence = 0;
  std::uint32_t first_timestamp = 0;
  for (std::size_t at = 24; at + 16 <= file.size();) {
    const std::size_t length = le32(at + 8);
    const std::int64_t arrival =
        std::int64_t{le32(at)} * 1'000'000'000 + le32(at + 4) * fraction_ns;
    const std::size_t ip = at + 16 + 14;
    at += 16 + length;
    if (at > file.size() || length < 14 + 20 || u8(ip + 9) != 17) {
      continue;
    }
    const std::size_t rtp = ip + std::size_t{u8(ip) & 0x0FU} * 4 + 8;
    if (rtp + 12 > at) {
      continue;
    }
    const std::uint16_t sequence = be16(rtp + 2);
    const std::uint32_t timestamp = be32(rtp + 4);
    if (packets.empty()) {
      first_sequence = sequence;
      first_timestamp = timestamp;
    }
    packets.push_back({static_cast<std::int16_t>(sequence - first_sequence),
                       static_cast<std::int32_t>(timestamp - first_timestamp),
                       (u8(rtp + 1) & 0x80U) != 0, arrival});
  }
  // Numbered from the lowest.
  std::int64_t lowest = 0;
  for (const Packet& packet : packets) {
    lowest = std::min(lowest, packet.sequence);
  }
  for (Packet& packet : packets) {
    packet.sequence -= lowest;
  }
  return packets;
}

// A real stream: GStreamer's PCMA payloader through the relay above,
// captured by tcpdump after it; the buffer as the reading here plays it.
TEST(QuarnelPatternRtpJitter, AdaptiveFollowsTheAlgorithmOnARealDelayedStream) {
  if (const std::string missing =
          missing_live_tools({"audiotestsrc", "alawenc", "rtppcmapay", "udpsink"});
      !missing.empty()) {
    GTEST_SKIP() << "no real stream: " << missing << " is not installed";
  }
  TempDir dir;
  const std::string capture = dir.path("real.pcap");
  const auto to_port = static_cast<std::uint16_t>(30000 + getpid() % 20000);
  LoopbackCapture tcpdump(capture, "udp dst port " + std::to_string(to_port));
  if (!tcpdump.failure().empty()) {
    GTEST_SKIP() << "no real stream: " << tcpdump.failure();
  }
  DelayingRelay relay(to_port, dir.path("relayed"));
  ASSERT_NE(relay.port(), 0);
  const ProcessResult sent = run_gstreamer(
      "audiotestsrc is-live=true num-buffers=300 samplesperbuffer=160 ! "
      "audio/x-raw,rate=8000,channels=1 ! alawenc ! rtppcmapay min-ptime=20000000 "
      "max-ptime=20000000 ! udpsink host=127.0.0.1 port=" +
      std::to_string(relay.port()));
  // The relay has sent its last datagram once it makes its file.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (!dir.exists("relayed") && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  tcpdump.stop();
  ASSERT_EQ(sent.status, 0) << sent.err;
  const std::vector<Packet> packets = read_loopback_capture(capture);
  ASSERT_GE(packets.size(), 290U);
  const std::vector<Row> rows = read_trace(run_buffer(dir, capture, "adaptive:0.9,4"));
  expect_same_playout(rows, packets, reference_adaptive(packets, 0.9, 4), "gstreamer");
  std::size_t late = 0;
  for (const Row& row : rows) {
    late += row.late ? 1U : 0U;
  }
  EXPECT_GT(late, 0U) << "the relay's delays should make some packets late";
}

// fixed:MS is --playout-delay MS: the same pattern, byte for byte.
TEST(QuarnelPatternRtpJitter, FixedIsThePlayoutDelay) {
  TempDir dir;
  Uniform uniform(3);
  write_capture(dir.path("c"), stream_of(300, [&](int) { return uniform(60'000'000); }));
  for (const char* ms : {"0", "12.5", "30", "100"}) {
    const ProcessResult alias =
        pattern_tool({"rtp", "-q", "--playout-delay", ms, dir.path("c"), dir.path("a")});
    const ProcessResult kind = pattern_tool(
        {"rtp", "-q", "--jitter-buffer", std::string("fixed:") + ms, dir.path("c"), dir.path("b")});
    EXPECT_EQ(alias.status, 0) << alias.err;
    EXPECT_EQ(kind.status, 0) << kind.err;
    EXPECT_EQ(dir.read("a"), dir.read("b")) << ms;
  }
}

// compare on two buffers' patterns of one capture: the same buffer twice
// is alike, a fixed buffer that loses a quarter and a quantile buffer that
// loses one packet in a hundred are not.
TEST(QuarnelPatternRtpJitter, CompareTellsBuffersApart) {
  TempDir dir;
  Uniform uniform(19);
  write_capture(dir.path("c"),
                stream_of(6000, [&](int i) { return i == 0 ? 0 : uniform(40'000'000); }));
  const auto pattern = [&](const std::vector<std::string>& buffer, const std::string& name) {
    std::vector<std::string> args = {"rtp", "-q"};
    args.insert(args.end(), buffer.begin(), buffer.end());
    args.insert(args.end(), {dir.path("c"), dir.path(name)});
    const ProcessResult r = pattern_tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.path(name);
  };
  const std::string fixed = pattern({"--jitter-buffer", "fixed:30"}, "fixed.192");
  const std::string alias = pattern({"--playout-delay", "30"}, "alias.192");
  const std::string quantile = pattern({"--jitter-buffer", "quantile:99"}, "quantile.192");
  const ProcessResult same = pattern_tool({"compare", fixed, alias});
  EXPECT_NE(same.out.find("\nalike at the 1 % level"), std::string::npos) << same.out;
  const ProcessResult apart = pattern_tool({"compare", fixed, quantile});
  EXPECT_NE(apart.out.find("\nnot alike at the 1 % level"), std::string::npos) << apart.out;
}

// The report's figures, text and JSON, from the trace's own columns.
TEST(QuarnelPatternRtpJitter, FiguresAgreeWithTheTrace) {
  TempDir dir;
  Uniform uniform(11);
  std::vector<Packet> packets = stream_of(500, [&](int) { return uniform(50'000'000); });
  packets.erase(packets.begin() + 100);  // a lost packet
  write_capture(dir.path("c"), packets);
  for (const char* kind : {"adaptive", "quantile:80", "fixed:20"}) {
    const ProcessResult r =
        pattern_tool({"rtp", "--jitter-buffer", kind, "--delay-trace", dir.path("trace.csv"),
                      "--json", dir.path("c"), dir.path("p")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes text = dir.read("trace.csv");
    const std::vector<Row> rows = read_trace({text.begin(), text.end()});
    std::vector<double> playout;
    std::uint64_t late = 0;
    std::uint64_t lost = 0;
    for (const Row& row : rows) {
      if (!row.received) {
        ++lost;
        continue;
      }
      playout.push_back(row.playout_ms);
      late += row.late ? 1 : 0;
      EXPECT_EQ(row.late, row.network_ms > row.playout_ms + 5e-7) << kind << " " << row.sequence;
    }
    EXPECT_EQ(lost, 1U);
    const auto received = static_cast<double>(playout.size());
    const double share = 100.0 * static_cast<double>(late) / received;
    const double mean = std::accumulate(playout.begin(), playout.end(), 0.0) / received;
    std::vector<double> sorted = playout;
    std::sort(sorted.begin(), sorted.end());
    const double p95 = sorted[(sorted.size() * 95 + 99) / 100 - 1];
    const auto figure = [&](const std::string& name) {
      const std::size_t at = r.out.find("\"" + name + "\": ");
      EXPECT_NE(at, std::string::npos) << name << " in " << r.out;
      return at == std::string::npos ? NAN : std::stod(r.out.substr(at + name.size() + 4));
    };
    EXPECT_EQ(figure("received"), received) << kind;
    EXPECT_EQ(figure("late"), static_cast<double>(late)) << kind;
    EXPECT_NEAR(figure("late_percent"), share, 1e-6) << kind;
    EXPECT_NEAR(figure("discard_rate_percent"), share, 1e-6) << kind;
    EXPECT_NEAR(figure("playout_delay_mean_ms"), mean, 1e-5) << kind;
    EXPECT_NEAR(figure("playout_delay_p95_ms"), p95, 1e-5) << kind;
    EXPECT_NEAR(figure("jb_nominal_ms"), playout.back(), 1e-5) << kind;
    EXPECT_NEAR(figure("jb_maximum_ms"), sorted.back(), 1e-5) << kind;
    EXPECT_NEAR(figure("jb_abs_max_ms"), sorted.back(), 1e-5) << kind;
  }
}

// quantile:P on stationary jitter: delays uniform on [0, 50 ms), a window
// of 60 s that is also the adaptation interval, so each minute plays at
// the P-th percentile of the minute before. Given the window's N delays,
// the share of the next minute's m packets above its k-th smallest
// (k = ceil(P N / 100)) has mean 1 - k / (N + 1) (within 1/N of 1 - P/100)
// and variance Var[1 - F(X_(k))] + E[F (1 - F)] / m, the first a Beta
// variance, p (1 - p) / (N + 2). Minutes are negatively correlated (a
// minute with many late packets sets a higher delay for the next), so
// their variances summed bound the whole share's.
TEST(QuarnelPatternRtpJitter, QuantileLateShareIsTheComplementOfP) {
  TempDir dir;
  Uniform uniform(5);
  constexpr int PACKETS = 3000 * 11;  // 11 minutes at 20 ms
  const std::vector<Packet> packets = stream_of(PACKETS, [&](int) { return uniform(50'000'000); });
  write_capture(dir.path("c"), packets);
  for (const int p : {50, 90, 98}) {
    const std::vector<Row> rows = read_trace(run_buffer(
        dir, dir.path("c"), "quantile:" + std::to_string(p) + ",60", {"--adapt-every", "60"}));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(PACKETS));
    // The first minute plays at the first packet's delay: left out.
    std::uint64_t late = 0;
    std::uint64_t counted = 0;
    for (const Row& row : rows) {
      if (row.media_ms >= 60'000) {
        ++counted;
        late += row.late ? 1 : 0;
      }
    }
    const double q = 1 - p / 100.0;
    const double n = 3000;
    const double minutes = 10;
    const double variance_per_minute = q * (1 - q) / (n + 2) + q * (1 - q) / n;
    const double standard_error = std::sqrt(variance_per_minute / minutes);
    EXPECT_NEAR(static_cast<double>(late) / static_cast<double>(counted), q,
                3 * standard_error + 1 / n)
        << "P " << p;
  }
}

// bounded:LOSS against every candidate delay on its 0.1 ms grid (counted
// from the first packet's network delay): the smallest whose late packets
// are at most LOSS per cent, and those packets late. The first packet of
// the second capture came late itself, so the bound lies below its delay.
// The third's delays spread only over its first 7,000 packets: at 12.5 %
// the packets kept while reading rise past the bound found at the end,
// and the capture is read again. The fourth's delays lie on the grid: in
// its first 9,000 packets a third at 5 ms, a third at 10.1, a sixth each
// at 10.2 and 20, so that the packets kept rise to those above 10.1 ms;
// then 0 ms, one in a hundred 10 ms. At 12.5 % the bound is 10 ms, a step
// below what was kept (read again); at 10 % it is 10.1 ms, right at it;
// at 5 % 10.2 and at 0 and 1 % 20 ms, with packets right at the bound.
TEST(QuarnelPatternRtpJitter, BoundedIsTheSmallestDelayMeetingTheLoss) {
  TempDir dir;
  Uniform uniform(13);
  const std::vector<std::vector<Packet>> captures = {
      stream_of(2000, [&](int i) { return uniform(80'000'000) + (i % 97 == 5 ? 400'000'000 : 0); }),
      stream_of(1000, [&](int i) { return i == 0 ? 90'000'000 : uniform(30'000'000); }),
      stream_of(50000, [&](int i) { return i < 7000 ? uniform(100'000'000) : uniform(2'000'000); }),
      stream_of(48000,
                [](int i) -> std::int64_t {
                  if (i == 0) {
                    return 0;
                  }
                  if (i < 9000) {
                    return std::array<std::int64_t, 6>{5'000'000,  5'000'000,  10'100'000,
                                                       10'100'000, 10'200'000, 20'000'000}
                        [static_cast<std::size_t>(i % 6)];
                  }
                  return i % 100 == 0 ? 10'000'000 : 0;
                }),
  };
  for (std::size_t c = 0; c < captures.size(); ++c) {
    const std::vector<Packet>& packets = captures[c];
    write_capture(dir.path("c"), packets);
    std::vector<std::int64_t> delays;
    delays.reserve(packets.size());
    for (const Packet& packet : packets) {
      delays.push_back(packet.arrival_ns - packets.front().arrival_ns -
                       (packet.timestamp - packets.front().timestamp) * 125'000);
    }
    const auto [low, high] = std::minmax_element(delays.begin(), delays.end());
    for (const int tenths : {0, 10, 50, 100, 125, 1000}) {
      std::int64_t bound = 0;
      std::int64_t late = 0;
      // From the grid delay of the smallest network delay (below it every
      // packet is late) up.
      const std::int64_t lowest = *low >= 0 ? (*low + 99'999) / 100'000 : -(-*low / 100'000);
      for (std::int64_t k = lowest; k <= *high / 100'000 + 2; ++k) {
        late = std::count_if(delays.begin(), delays.end(),
                             [&](std::int64_t n) { return n > k * 100'000; });
        if (late * 1000 <= tenths * static_cast<std::int64_t>(delays.size())) {
          bound = k;
          break;
        }
      }
      const std::string loss = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
      const ProcessResult r = pattern_tool({"rtp", "--jitter-buffer", "bounded:" + loss, "--json",
                                            "--format", "text", dir.path("c"), dir.path("p")});
      ASSERT_EQ(r.status, 0) << r.err;
      const std::size_t at = r.out.find("\"bound_ms\": ");
      ASSERT_NE(at, std::string::npos) << r.out;
      EXPECT_NEAR(std::stod(r.out.substr(at + 12)), static_cast<double>(bound) / 10, 1e-9)
          << "capture " << c << " loss " << loss;
      EXPECT_NE(r.out.find("\"late\": " + std::to_string(late) + ","), std::string::npos) << r.out;
      const Bytes pattern = dir.read("p");
      EXPECT_EQ(std::count(pattern.begin(), pattern.end(), 'X'), late) << loss;
    }
  }
  const ProcessResult r = pattern_tool({"rtp", "--jitter-buffer", "bounded:1", "-", dir.path("p")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("bounded may read the capture twice"), std::string::npos) << r.err;
}

// bounded:LOSS writes the pattern and the trace of fixed at the delay it
// found, whether the reading it made holds every late packet or the
// capture is read again: on delays that spread only early in the call
// (the packets kept while reading rise past the bound), and on losses
// inside runs whose timestamps step by more than their frames (a lost
// packet's media time then depends on where the late ones split them).
TEST(QuarnelPatternRtpJitter, BoundedPlaysAsFixedAtItsBound) {
  TempDir dir;
  Uniform uniform(17);
  const std::vector<Packet> early =
      stream_of(50000, [&](int i) { return i < 7000 ? uniform(100'000'000) : uniform(2'000'000); });
  // 25 ms packets of 200 ticks, 5 % lost, for frames of 20 ms.
  std::vector<Packet> odd;
  for (int i = 0; i < 6000; ++i) {
    if (i == 0 || uniform(100) >= 5) {
      odd.push_back({i, 200LL * i, i == 0, 25'000'000LL * i + (i == 0 ? 0 : uniform(60'000'000))});
    }
  }
  std::stable_sort(odd.begin(), odd.end(),
                   [](const Packet& a, const Packet& b) { return a.arrival_ns < b.arrival_ns; });
  const std::vector<std::pair<std::string, const std::vector<Packet>*>> captures = {
      {"early", &early}, {"odd", &odd}};
  for (const auto& [name, packets] : captures) {
    write_capture(dir.path("c"), *packets);
    for (const std::string kind : {"bounded:1", "bounded:12.5"}) {
      std::string what = name;
      what += " " + kind;
      const ProcessResult bounded =
          pattern_tool({"rtp", "--jitter-buffer", kind, "--delay-trace", dir.path("bounded.csv"),
                        dir.path("c"), dir.path("bounded")});
      ASSERT_EQ(bounded.status, 0) << bounded.err;
      const std::string said = "the bound is a fixed delay of ";
      const std::size_t at = bounded.err.find(said);
      ASSERT_NE(at, std::string::npos) << bounded.err;
      const std::string delay = bounded.err.substr(
          at + said.size(), bounded.err.find(' ', at + said.size()) - at - said.size());
      const ProcessResult fixed =
          pattern_tool({"rtp", "--jitter-buffer", "fixed:" + delay, "--delay-trace",
                        dir.path("fixed.csv"), dir.path("c"), dir.path("fixed")});
      ASSERT_EQ(fixed.status, 0) << fixed.err;
      // The first line, the stream's report, is the same; the buffer's
      // figures name the kind.
      EXPECT_EQ(bounded.err.substr(0, bounded.err.find('\n')),
                fixed.err.substr(0, fixed.err.find('\n')))
          << what;
      EXPECT_EQ(dir.read("bounded"), dir.read("fixed")) << what;
      EXPECT_EQ(dir.read("bounded.csv"), dir.read("fixed.csv")) << what;
    }
  }
}

// quantile:P[,WINDOW] as read here: at each adaptation point, the nearest
// rank (ceil(P N / 100), at least 1) of the delays of the packets that
// arrived within the last WINDOW (the packet itself among them); the
// first packet plays at its own delay.
std::vector<double> reference_quantile(const std::vector<Packet>& packets, double p,
                                       std::int64_t window_ns, std::int64_t clock_rate) {
  std::vector<double> delays;
  std::vector<double> playout(packets.size());
  AdaptationPoints adapts(1'000'000'000);
  const std::int64_t first_arrival = packets.front().arrival_ns;
  double delay = 0;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const Packet& packet = packets[i];
    const std::int64_t media_ns = media_ns_of(packet.timestamp, clock_rate);
    delays.push_back(static_cast<double>(packet.arrival_ns - first_arrival - media_ns));
    if (adapts(packet, media_ns)) {
      std::vector<double> window;
      for (std::size_t j = 0; j <= i; ++j) {
        if (packets[j].arrival_ns > packet.arrival_ns - window_ns) {
          window.push_back(delays[j]);
        }
      }
      std::sort(window.begin(), window.end());
      const auto rank = std::max<std::size_t>(
          1, static_cast<std::size_t>(std::ceil(p * static_cast<double>(window.size()) / 100)));
      delay = i == 0 ? delays[0] : window[rank - 1];
    }
    playout[i] = delay;
  }
  return playout;
}

// Every kind on an Opus call (48 kHz timestamps) whose packets last 10,
// 20, 40 and 60 ms in turn: a late packet, whatever it lasts, erases its
// one word, as a lost one does. A packet longer than the one before, or
// the short first step GStreamer's rtpopuspay sends, is no silence: the
// call adapts every second. Which packets are late comes from the
// readings above, or by hand for fixed and bounded.
TEST(QuarnelPatternRtpJitter, EveryKindPlaysAnOpusCall) {
  TempDir dir;
  Uniform uniform(23);
  const unsigned configs[] = {1, 0, 3, 1, 2, 1};  // SILK NB: 20, 10, 60, 20, 40, 20 ms
  const std::int64_t samples[] = {960, 480, 2880, 960, 1920, 960};
  constexpr int COUNT = 900;
  std::vector<Packet> packets;
  std::vector<Bytes> payloads;
  std::int64_t timestamp = 0;
  for (int i = 0; i < COUNT; ++i) {
    const auto kind = static_cast<std::size_t>(uniform(6));
    // Jitter of up to 60 ms, a spike now and then; the first packet on
    // time, so that it is the first to arrive.
    const std::int64_t delay = i == 0 ? 0 : uniform(60'000'000) + (i % 41 == 7 ? 150'000'000 : 0);
    packets.push_back({i, timestamp, i == 0, media_ns_of(timestamp, 48000) + delay, samples[kind]});
    payloads.push_back(opus_packet(configs[kind], 1, 12, static_cast<std::uint32_t>(i)).bytes);
    timestamp += samples[kind] - (i == 0 ? 312 : 0);
  }
  const std::set<std::int64_t> lost = {50, 51, 300, 777};
  std::erase_if(packets, [&](const Packet& packet) { return lost.contains(packet.sequence); });
  std::stable_sort(packets.begin(), packets.end(),
                   [](const Packet& a, const Packet& b) { return a.arrival_ns < b.arrival_ns; });
  write_capture(dir.path("opus"), packets, payloads);

  // Network delays from the first packet's, in arrival order.
  std::vector<std::int64_t> delays;
  delays.reserve(packets.size());
  for (const Packet& packet : packets) {
    delays.push_back(packet.arrival_ns - media_ns_of(packet.timestamp, 48000));
  }
  const auto late_above = [&](const std::vector<double>& playout) {
    std::vector<bool> late;
    for (std::size_t i = 0; i < delays.size(); ++i) {
      late.push_back(static_cast<double>(delays[i]) > playout[i]);
    }
    return late;
  };
  const auto fixed_at = [&](double delay_ns) {
    return late_above(std::vector<double>(delays.size(), delay_ns));
  };
  // bounded:5: the smallest delay on the 0.1 ms grid with at most 5 % late.
  std::vector<bool> bounded;
  for (std::int64_t k = 0;; ++k) {
    bounded = fixed_at(static_cast<double>(k) * 100'000);
    if (std::count(bounded.begin(), bounded.end(), true) * 100 <=
        5 * static_cast<std::int64_t>(delays.size())) {
      break;
    }
  }
  // reference_adaptive gives its packets by number: back to arrival order.
  const std::vector<Played> adaptive_by_number =
      reference_adaptive(packets, 0.998002, 4, 1'000'000'000, 48000);
  std::vector<bool> adaptive;
  adaptive.reserve(packets.size());
  for (const Packet& packet : packets) {
    adaptive.push_back(adaptive_by_number[static_cast<std::size_t>(packet.sequence)].late);
  }
  struct Case {
    const char* kind;
    std::vector<bool> late;  // in arrival order
  };
  const std::vector<Case> cases = {
      {"fixed:50", fixed_at(50e6)},
      {"adaptive", adaptive},
      {"quantile:90", late_above(reference_quantile(packets, 90, 2'000'000'000, 48000))},
      {"bounded:5", bounded},
  };
  for (const Case& c : cases) {
    std::string expected(COUNT, '.');
    for (const std::int64_t number : lost) {
      expected[static_cast<std::size_t>(number)] = 'X';
    }
    std::size_t late = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      if (c.late[i]) {
        expected[static_cast<std::size_t>(packets[i].sequence)] = 'X';
        ++late;
      }
    }
    const ProcessResult r = pattern_tool({"rtp", "--payload", "opus", "--jitter-buffer", c.kind,
                                          "--format", "text", dir.path("opus"), dir.path("p")});
    ASSERT_EQ(r.status, 0) << c.kind << r.err;
    const Bytes pattern = dir.read("p");
    std::string text(pattern.begin(), pattern.end());
    std::erase(text, '\n');
    EXPECT_EQ(text, expected) << c.kind;
    // Some late, not all: the case shows the buffer at work.
    EXPECT_GT(late, 10U) << c.kind;
    EXPECT_LT(late, packets.size() / 3) << c.kind;
    EXPECT_NE(r.err.find(std::to_string(packets.size()) + " packets, 4 lost, " +
                         std::to_string(late) + " late"),
              std::string::npos)
        << c.kind << r.err;
  }
}

// Mistakes in KIND and in the options around it.
TEST(QuarnelPatternRtpJitter, RefusesWhatMakesNoSense) {
  TempDir dir;
  write_capture(dir.path("c"), stream_of(5, [](int) { return 0LL; }));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--jitter-buffer", "elastic"},
       "unknown jitter buffer 'elastic'; kinds are fixed:MS, adaptive[:ALPHA,BETA], "
       "quantile:P[,WINDOW] and bounded:LOSS"},
      {{"--jitter-buffer", "fixed"},
       "--jitter-buffer 'fixed': fixed takes a playout delay in milliseconds, as fixed:40"},
      {{"--jitter-buffer", "adaptive:1,4"},
       "--jitter-buffer 'adaptive:1,4': adaptive takes ALPHA (from 0, below 1) and BETA, as "
       "adaptive:0.998002,4"},
      {{"--jitter-buffer", "quantile:101"},
       "--jitter-buffer 'quantile:101': quantile takes a percentile P from 0 to 100 and a window "
       "in seconds above 0, as quantile:95 or quantile:95,2"},
      {{"--jitter-buffer", "fixed:10", "--playout-delay", "10"},
       "--playout-delay MS is --jitter-buffer fixed:MS: give one of them"},
      {{"--adapt-every", "1"}, "--adapt-every goes with --jitter-buffer (or --playout-delay)"},
      {{"--jitter-buffer", "bounded:x"},
       "--jitter-buffer 'bounded:x': bounded takes the late packets allowed, in per cent from 0 "
       "to 100, as bounded:1"},
      {{"--jitter-buffer", "fixed:10", "--adapt-every", "1"},
       "--adapt-every goes with an adaptive or quantile jitter buffer"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"rtp"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {dir.path("c"), dir.path("o")});
    const ProcessResult r = pattern_tool(args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("o"));
  }
  const ProcessResult r =
      pattern_tool({"rtp", "--jitter-buffer", "adaptive", "--json", dir.path("c"), "-"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--json writes the buffer's figures to standard output"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace quarnel::test

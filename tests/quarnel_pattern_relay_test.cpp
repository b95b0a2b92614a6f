// quarnel-pattern relay on loopback: a sender and an endpoint played by the
// test's own sockets, the datagrams that come out against the pattern, and
// the report and --applied against what came out.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/loopback_capture.h"
#include "support/programs.h"
#include "support/relay_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

// A count of the JSON report's forward direction.
std::uint64_t count_of(const std::string& json, const std::string& key) {
  // Found by hand, not by std::regex, which GCC's sanitizer build warns about.
  const std::string label = "\"" + key + "\": ";
  const std::size_t at = json.find(label);
  const std::size_t digits = at == std::string::npos ? at : at + label.size();
  const bool found = digits != std::string::npos && digits < json.size() && json[digits] >= '0' &&
                     json[digits] <= '9';
  EXPECT_TRUE(found) << key << " in " << json;
  return found ? std::stoull(json.substr(digits)) : 0;
}

// What every received datagram became must add up to what was received.
void expect_counts_add_up(const std::string& json) {
  EXPECT_EQ(count_of(json, "received"),
            count_of(json, "forwarded") + count_of(json, "dropped_by_pattern") +
                count_of(json, "dropped_by_queue") + count_of(json, "oversized") +
                count_of(json, "send_errors") + count_of(json, "unsent_at_stop") +
                count_of(json, "no_source"))
      << json;
}

std::string numbered(std::size_t i) { return "datagram " + std::to_string(i); }

// An RTP version 2 packet: sequence number, SSRC and a payload naming it.
std::string rtp_packet(std::uint16_t sequence, std::uint32_t ssrc = 0x11223344,
                       const std::string& payload = "") {
  std::string bytes(12, '\0');
  bytes[0] = static_cast<char>(0x80);
  bytes[1] = 97;
  bytes[2] = static_cast<char>(sequence >> 8U);
  bytes[3] = static_cast<char>(sequence & 0xFFU);
  for (unsigned i = 0; i < 4; ++i) {
    bytes[8 + i] = static_cast<char>(ssrc >> (24U - 8U * i));
  }
  return bytes + (payload.empty() ? "seq " + std::to_string(sequence) : payload);
}

// The relays started while it lives take their slow paths, when `slow`.
class SlowPaths {
 public:
  explicit SlowPaths(bool slow) : slow_(slow) {
    if (slow_) {
      ::setenv("QUARNEL_SLOW_PATHS", "1", 1);
    }
  }
  ~SlowPaths() {
    if (slow_) {
      ::unsetenv("QUARNEL_SLOW_PATHS");
    }
  }
  SlowPaths(const SlowPaths&) = delete;
  SlowPaths& operator=(const SlowPaths&) = delete;

 private:
  bool slow_;
};

class Relay : public ::testing::Test {
 protected:
  TempDir dir;
  UdpPeer sender;
  UdpPeer endpoint;
  std::uint16_t port = free_port();

  std::vector<std::string> base(const std::string& pattern) {
    return {"--listen",  std::to_string(port), "--to",   std::to_string(endpoint.port()),
            "--applied", dir.path("applied"),  "--json", pattern};
  }
};

// Datagram i goes on when word (i mod 10) of the pattern is received; the
// pattern wraps twice over 25 datagrams, and --applied is the pattern as
// it was applied, a word a datagram.
TEST_F(Relay, DropsByThePatternAndWrapsAsQuarnelDoes) {
  // Batches, and their slow twin: one datagram a system call.
  for (const bool slow : {false, true}) {
    const SlowPaths twin(slow);
    const auto erased = [](std::size_t i) { return i % 10 == 1 || i % 10 == 2 || i % 10 == 7; };
    const std::string pattern = dir.write("p.192", pattern_where(10, erased));
    std::vector<std::string> args = base(pattern);
    args.insert(args.begin(), {"--count", "25"});
    RelayProcess relay(args, port);
    ASSERT_TRUE(relay.listening());
    for (std::size_t i = 0; i < 25; ++i) {
      sender.send_to(port, numbered(i));
    }
    const ProcessResult r = relay.wait();
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < 25; ++i) {
      if (!erased(i % 10)) {
        expected.push_back(numbered(i));
      }
    }
    EXPECT_EQ(endpoint.receive_all(), expected);
    EXPECT_EQ(dir.read("applied"),
              pattern_where(25, [&](std::size_t i) { return erased(i % 10); }));
    EXPECT_EQ(count_of(r.out, "received"), 25U);
    EXPECT_EQ(count_of(r.out, "forwarded"), expected.size());
    EXPECT_EQ(count_of(r.out, "dropped_by_pattern"), 25U - expected.size());
    EXPECT_EQ(count_of(r.out, "wraps"), 2U);
    // Without --rtp the report has no RTP counts.
    EXPECT_EQ(r.out.find("unnumbered"), std::string::npos) << r.out;
    expect_counts_add_up(r.out);
  }
}

// N words a datagram: dropped when any of them is erased.
TEST_F(Relay, FramesPerPacketTakeNWordsADatagram) {
  const std::string pattern =
      dir.write("p.192", pattern_where(8, [](std::size_t i) { return i == 1 || i == 6; }));
  std::vector<std::string> args = base(pattern);
  args.insert(args.begin(), {"--count", "6", "--frames-per-packet", "2"});
  RelayProcess relay(args, port);
  ASSERT_TRUE(relay.listening());
  for (std::size_t i = 0; i < 6; ++i) {
    sender.send_to(port, numbered(i));
  }
  const ProcessResult r = relay.wait();
  ASSERT_EQ(r.status, 0) << r.err;
  // Words 0-1, 2-3, 4-5, 6-7, then 0-1 and 2-3 again.
  EXPECT_EQ(endpoint.receive_all(),
            (std::vector<std::string>{numbered(1), numbered(2), numbered(5)}));
  EXPECT_EQ(dir.read("applied"),
            pattern_where(6, [](std::size_t i) { return i % 4 == 0 || i == 3; }));
}

// With --rtp the words follow sequence numbers: a reordered packet takes
// its own word, a duplicate its original's fate; datagrams that are not
// RTP (empty, too short, another version), another SSRC's and a stray
// far from the stream's numbers pass untouched and are counted. --applied is in sequence order.
TEST_F(Relay, RtpWordsFollowSequenceNumbers) {
  // Sequence numbers from 65534 wrap past 65535 to 0.
  const std::vector<bool> erased_word = {false, true, false, false, true, false};
  const std::string pattern =
      dir.write("p.192", pattern_where(6, [&](std::size_t i) { return erased_word[i]; }));
  std::vector<std::string> args = base(pattern);
  args.insert(args.begin(), {"--rtp"});
  RelayProcess relay(args, port);
  ASSERT_TRUE(relay.listening());
  const std::uint16_t first = 65534;
  // Arrival order of packet numbers: 0, 2, 1 (late), 3, 3 (again), 5, 4,
  // 1 (again).
  const std::vector<int> order = {0, 2, 1, 3, 3, 5, 4, 1};
  std::vector<std::string> expected;
  std::string empty;
  std::string version1 = rtp_packet(7);
  version1[0] = 0x40;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::string packet = rtp_packet(static_cast<std::uint16_t>(first + order[k]));
    sender.send_to(port, packet);
    if (!erased_word[static_cast<std::size_t>(order[k])]) {
      expected.push_back(packet);
    }
    if (k == 2) {
      // A stray, 10000 ahead, takes no word.
      for (const std::string& other :
           {empty, std::string("short"), version1, rtp_packet(1, 0x55555555),
            rtp_packet(static_cast<std::uint16_t>(first + 10000))}) {
        sender.send_to(port, other);
        expected.push_back(other);
      }
    }
  }
  // Give the relay time to take them in before it is stopped.
  EXPECT_EQ(endpoint.receive_all(), expected);
  relay.signal(SIGTERM);
  const ProcessResult r = relay.wait();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("applied"), pattern_where(6, [&](std::size_t i) { return erased_word[i]; }));
  EXPECT_EQ(count_of(r.out, "received"), 13U);
  EXPECT_EQ(count_of(r.out, "not_rtp"), 3U);
  EXPECT_EQ(count_of(r.out, "other_stream"), 1U);
  EXPECT_EQ(count_of(r.out, "unnumbered"), 1U);
  EXPECT_EQ(count_of(r.out, "dropped_by_pattern"), 3U);
  expect_counts_add_up(r.out);
}

// Over IPv6 a datagram may be longer than the 65,507 bytes IPv4 carries:
// one byte more is dropped and counted; 65,507 bytes and an empty
// datagram go through whole.
TEST_F(Relay, DatagramsUpTo65507Bytes) {
  const int v6 = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(v6, 0);
  const std::string pattern =
      dir.write("p.192", pattern_where(1, [](std::size_t) { return false; }));
  RelayProcess relay({"--listen", "[::1]:" + std::to_string(port), "--to",
                      std::to_string(endpoint.port()), "--count", "3", "--json", pattern},
                     0);
  // The probe binds IPv4 only: the relay is given time to start instead.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  address.sin6_addr = in6addr_loopback;
  const std::string largest(65507, 'a');
  const std::string too_long(65508, 'b');
  for (const std::string* bytes : {&largest, &too_long, &largest}) {
    ASSERT_EQ(::sendto(v6, bytes->data(), bytes->size(), 0,
                       reinterpret_cast<const sockaddr*>(&address), sizeof address),
              static_cast<ssize_t>(bytes->size()));
  }
  ::close(v6);
  const ProcessResult r = relay.wait();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(endpoint.receive_all(), (std::vector<std::string>{largest, largest}));
  EXPECT_EQ(count_of(r.out, "oversized"), 1U);
  expect_counts_add_up(r.out);
}

// Nothing listens at --to: the kernel's ICMP port-unreachable errors are
// counted and the relay goes on to the end.
TEST_F(Relay, AClosedDestinationIsCountedNeverFatal) {
  const std::string pattern =
      dir.write("p.192", pattern_where(1, [](std::size_t) { return false; }));
  RelayProcess relay({"--listen", std::to_string(port), "--to", std::to_string(free_port()),
                      "--count", "20", "--json", pattern},
                     port);
  ASSERT_TRUE(relay.listening());
  for (std::size_t i = 0; i < 20; ++i) {
    sender.send_to(port, numbered(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const ProcessResult r = relay.wait();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.out, "received"), 20U);
  EXPECT_GT(count_of(r.out, "unreachable"), 0U);
  expect_counts_add_up(r.out);
}

// An endpoint that starts after the first datagram: the ICMP error that
// datagram left on the relay's socket fails the next send, which the
// relay counts and sends again, so the endpoint gets it.
TEST_F(Relay, AnEndpointThatComesUpLaterGetsWhatFollows) {
  const std::string pattern =
      dir.write("p.192", pattern_where(1, [](std::size_t) { return false; }));
  const std::uint16_t later = free_port();
  RelayProcess relay({"--listen", std::to_string(port), "--to", std::to_string(later), "--count",
                      "2", "--json", pattern},
                     port);
  ASSERT_TRUE(relay.listening());
  sender.send_to(port, numbered(0));
  // Time for the relay to send it and for the kernel's port-unreachable
  // error to come back to the relay's socket.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int up = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(up, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(later);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(up, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const timeval wait{10, 0};
  (void)::setsockopt(up, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sender.send_to(port, numbered(1));
  char got[64] = {};
  const ssize_t size = ::recv(up, got, sizeof got, 0);
  ::close(up);
  EXPECT_EQ(std::string(got, static_cast<std::size_t>(std::max<ssize_t>(size, 0))), numbered(1));
  const ProcessResult r = relay.wait();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.out, "forwarded"), 2U);
  EXPECT_EQ(count_of(r.out, "unreachable"), 1U);
  EXPECT_EQ(count_of(r.out, "send_errors"), 0U);
  expect_counts_add_up(r.out);
}

// A port alone listens on 127.0.0.1 only: a datagram to another loopback
// address (127.0.0.2) does not reach the relay; the highest port is a
// port.
TEST_F(Relay, APortAloneListensOn127001Only) {
  const std::string pattern =
      dir.write("p.192", pattern_where(1, [](std::size_t) { return false; }));
  RelayProcess relay({"--listen", std::to_string(port), "--to", std::to_string(endpoint.port()),
                      "--count", "1", "--json", pattern},
                     port);
  ASSERT_TRUE(relay.listening());
  const int other = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(other, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(0x7F000002U);
  const std::string elsewhere = "to 127.0.0.2";
  (void)::sendto(other, elsewhere.data(), elsewhere.size(), 0,
                 reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(other);
  sender.send_to(port, numbered(0));
  const ProcessResult r = relay.wait();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(endpoint.receive_all(), std::vector<std::string>{numbered(0)});

  const ProcessResult highest = pattern_tool({"relay", "--listen", std::to_string(free_port()),
                                              "--to", "65535", "--duration", "0.1", pattern});
  EXPECT_EQ(highest.status, 0) << highest.err;
}

// SIGTERM in the middle of a stream: the report and --applied are whole,
// a word for every datagram that came.
TEST_F(Relay, SigtermLeavesTheReportAndAppliedWhole) {
  const std::string pattern =
      dir.write("p.192", pattern_where(7, [](std::size_t i) { return i == 3; }));
  RelayProcess relay(base(pattern), port);
  ASSERT_TRUE(relay.listening());
  for (std::size_t i = 0; i < 100; ++i) {
    sender.send_to(port, numbered(i));
  }
  const std::vector<std::string> got = endpoint.receive_all();
  relay.signal(SIGTERM);
  const ProcessResult r = relay.wait();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(got.size(), 100U - 14U);
  EXPECT_EQ(dir.read("applied"), pattern_where(100, [](std::size_t i) { return i % 7 == 3; }));
  EXPECT_EQ(count_of(r.out, "received"), 100U);
  EXPECT_EQ(count_of(r.out, "wraps"), 14U);
}

// A million datagrams as fast as one sender can send them: whatever the
// relay took in adds up, the endpoint got what it forwarded, and its
// memory stays what a few batches take.
TEST_F(Relay, AMillionDatagramsAddUpInFlatMemory) {
  const std::string pattern =
      dir.write("p.192", pattern_where(100, [](std::size_t i) { return i % 9 == 0; }));
  RelayProcess relay({"--listen", std::to_string(port), "--to", std::to_string(endpoint.port()),
                      "--json", pattern},
                     port);
  ASSERT_TRUE(relay.listening());
  std::atomic<std::size_t> arrived{0};
  std::thread receiving([&] { arrived = endpoint.receive_all(1000).size(); });
  const std::string payload(172, 'x');
  constexpr std::size_t MILLION = 1'000'000;
  sender.flood(port, payload, MILLION);
  const long peak = relay.peak_kilobytes();
  receiving.join();
  relay.signal(SIGTERM);
  const ProcessResult r = relay.wait();
  ASSERT_EQ(r.status, 0) << r.err;
  expect_counts_add_up(r.out);
  EXPECT_LE(count_of(r.out, "received"), MILLION);
  EXPECT_GT(count_of(r.out, "received"), 0U);
  // The endpoint's socket may drop what the relay sent when the machine
  // is loaded: it can see fewer than were forwarded, never more.
  EXPECT_LE(arrived.load(), count_of(r.out, "forwarded"));
  EXPECT_GT(arrived.load(), 0U);
  // Batches of 65,507-byte buffers and the program: well under 32 MB.
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 32 * 1024);
}

// The delay queue holds at most --queue datagrams and at most 64 MiB of
// their bytes (each held in memory of its own size): one beyond either is
// dropped and counted, and the relay's memory is what it holds. Each
// datagram is followed by a small one that is not RTP, which --rtp
// forwards at once: its arrival shows the relay has read the one before,
// so the sender never outruns the relay's socket buffer.
TEST_F(Relay, TheQueueHoldsAtMostItsCountAndItsBytes) {
  const std::string pattern =
      dir.write("p.192", pattern_where(1, [](std::size_t) { return false; }));
  struct Case {
    std::string queue;
    std::size_t size;   // of each datagram
    std::size_t count;  // sent
    std::size_t held;   // at most
  };
  constexpr std::size_t QUEUE_BYTES = std::size_t{64} << 20U;
  const Case cases[] = {
      {"5", 100, 8, 5},
      // 1024 of the largest datagrams fill the 64 MiB.
      {"10000", 65507, 3000, QUEUE_BYTES / 65507},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    std::vector<std::string> args = base(pattern);
    args.insert(args.begin(), {"--rtp", "--delay", "60000", "--queue", c.queue});
    RelayProcess relay(args, port);
    ASSERT_TRUE(relay.listening());
    std::size_t probes = 0;
    for (std::size_t i = 0; i < c.count; ++i) {
      sender.send_to(port, rtp_packet(static_cast<std::uint16_t>(i), 0x11223344,
                                      std::string(c.size - 12, 'x')));
      sender.send_to(port, "probe");
      probes += endpoint.receive_one(2000) == "probe" ? 1U : 0U;
    }
    const long peak = relay.peak_kilobytes();
    relay.signal(SIGTERM);
    const ProcessResult r = relay.wait();
    ASSERT_EQ(r.status, 0) << r.err;
    expect_counts_add_up(r.out);
    EXPECT_GE(probes + 10, c.count);
    // What came of the datagrams, whatever the kernel may have lost.
    const std::uint64_t came = count_of(r.out, "received") - count_of(r.out, "not_rtp");
    ASSERT_GT(came, c.held);
    EXPECT_EQ(count_of(r.out, "unsent_at_stop"), c.held);
    EXPECT_EQ(count_of(r.out, "dropped_by_queue"), came - c.held);
    // 64 MiB held, batches of 32 of the largest datagrams, the program
    // (and a sanitizer's shadow of it): far below the 196 MB of 3000
    // datagrams held.
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 128 * 1024);
  }
}

// A model draws the words as they are needed: the same words generate
// writes for the same model and seed, each datagram's fate one of them.
TEST_F(Relay, AModelDrawsAsGenerateDoes) {
  const std::vector<std::string> model = {"--model", "gilbert", "--rate", "20",
                                          "--burst", "3",       "--seed", "7"};
  std::vector<std::string> generate = {"generate", "--frames", "400", "--format", "text", "-q"};
  generate.insert(generate.end(), model.begin(), model.end());
  generate.emplace_back("-");
  const ProcessResult words = pattern_tool(generate);
  ASSERT_EQ(words.status, 0) << words.err;
  std::string erased = words.out;
  erased.erase(std::remove(erased.begin(), erased.end(), '\n'), erased.end());
  ASSERT_EQ(erased.size(), 400U);

  std::vector<std::string> args = {"--listen",  std::to_string(port),
                                   "--to",      std::to_string(endpoint.port()),
                                   "--count",   "400",
                                   "--applied", dir.path("applied"),
                                   "--format",  "text",
                                   "--json"};
  args.insert(args.end(), model.begin(), model.end());
  RelayProcess relay(args, port);
  ASSERT_TRUE(relay.listening());
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 400; ++i) {
    sender.send_to(port, numbered(i));
    if (erased[i] == '.') {
      expected.push_back(numbered(i));
    }
  }
  const ProcessResult r = relay.wait();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(endpoint.receive_all(), expected);
  std::string applied = dir.read("applied");
  applied.erase(std::remove(applied.begin(), applied.end(), '\n'), applied.end());
  EXPECT_EQ(applied, erased);
  EXPECT_EQ(count_of(r.out, "dropped_by_pattern"), 400U - expected.size());
}

// A delay trace whose delays reorder the datagrams: they leave in the
// order of their due times, arrival plus the trace's delay in turn (a
// lost packet's row passed over, the trace started again after its last
// row), and every delay below 0 raised with the rest. After --count the
// held ones still leave before the relay stops.
TEST_F(Relay, ADelayTraceReordersAsItSays) {
  // Network delays -35 and -50 are raised by 50 ms: 150, 15, 75, 0.
  const std::string trace = dir.write("trace.csv",
                                      "sequence,media_ms,arrival_ms,network_delay_ms,playout_"
                                      "delay_ms,late\n"
                                      "0,0,100,100,120,0\n"
                                      "1,20,,,,\n"
                                      "2,40,5,-35,120,0\n"
                                      "3,60,85,25.0,120,0\n"
                                      "4,80,30,-50,120,1\n");
  const std::string pattern =
      dir.write("p.192", pattern_where(1, [](std::size_t) { return false; }));
  RelayProcess relay({"--listen", std::to_string(port), "--to", std::to_string(endpoint.port()),
                      "--delay-trace", trace, "--count", "8", "--json", pattern},
                     port);
  ASSERT_TRUE(relay.listening());
  // 30 ms apart, due at 150, 45, 135, 90, 270, 165, 255, 210 ms: 15 ms
  // or more between any two.
  for (std::size_t i = 0; i < 8; ++i) {
    sender.send_to(port, numbered(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  const ProcessResult r = relay.wait();
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected;
  for (const std::size_t i : {1U, 3U, 2U, 0U, 5U, 7U, 6U, 4U}) {
    expected.push_back(numbered(i));
  }
  EXPECT_EQ(endpoint.receive_all(), expected);
  EXPECT_EQ(count_of(r.out, "delayed"), 6U);
  EXPECT_EQ(count_of(r.out, "delay_wraps"), 1U);
  EXPECT_EQ(count_of(r.out, "forwarded"), 8U);
  EXPECT_NE(r.err.find("every datagram is held 50.000000 ms more"), std::string::npos) << r.err;
}

// One delay for all keeps the order, however many datagrams a batch
// reads at once (all of them due at the same time); a full queue drops
// what comes beyond it, and keeps what it holds in order.
TEST_F(Relay, AConstantDelayKeepsTheOrderAndTheQueueItsBound) {
  struct Case {
    const char* delay_ms;
    const char* queue;
    std::size_t sent;
    std::size_t held;  // the first ones, forwarded; the rest dropped by the queue
  };
  // The second case's datagrams are all sent long before the first is due.
  for (const Case& c : {Case{"5", "10000", 200, 200}, Case{"1500", "3", 10, 3}}) {
    const std::string pattern =
        dir.write("p.192", pattern_where(1, [](std::size_t) { return false; }));
    RelayProcess relay(
        {"--listen", std::to_string(port), "--to", std::to_string(endpoint.port()), "--delay",
         c.delay_ms, "--queue", c.queue, "--count", std::to_string(c.sent), "--json", pattern},
        port);
    ASSERT_TRUE(relay.listening());
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < c.sent; ++i) {
      sender.send_to(port, numbered(i));
      if (i < c.held) {
        expected.push_back(numbered(i));
      }
    }
    const ProcessResult r = relay.wait();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(endpoint.receive_all(), expected) << c.delay_ms;
    EXPECT_EQ(count_of(r.out, "forwarded"), c.held);
    EXPECT_EQ(count_of(r.out, "delayed"), c.held);
    EXPECT_EQ(count_of(r.out, "dropped_by_queue"), c.sent - c.held);
    expect_counts_add_up(r.out);
  }
}

// Stopped while it holds datagrams for their delay: they are counted as
// held at the stop, and the report still adds up.
TEST_F(Relay, AStopCountsTheDatagramsStillHeld) {
  const std::string pattern =
      dir.write("p.192", pattern_where(1, [](std::size_t) { return false; }));
  RelayProcess relay({"--listen", std::to_string(port), "--to", std::to_string(endpoint.port()),
                      "--delay", "20000", "--json", pattern},
                     port);
  ASSERT_TRUE(relay.listening());
  for (std::size_t i = 0; i < 3; ++i) {
    sender.send_to(port, numbered(i));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  relay.signal(SIGTERM);
  const ProcessResult r = relay.wait();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.out, "received"), 3U);
  EXPECT_EQ(count_of(r.out, "unsent_at_stop"), 3U);
  EXPECT_EQ(count_of(r.out, "forwarded"), 0U);
  expect_counts_add_up(r.out);
}

// --delay holds every datagram alike: all of them are delayed, in their
// order, and with no trace there is none to wrap, however many pass.
TEST_F(Relay, AFixedDelayHoldsEveryDatagramAndWrapsNoTrace) {
  const std::string pattern =
      dir.write("p.192", pattern_where(1, [](std::size_t) { return false; }));
  RelayProcess relay({"--listen", std::to_string(port), "--to", std::to_string(endpoint.port()),
                      "--delay", "5", "--count", "6", "--json", pattern},
                     port);
  ASSERT_TRUE(relay.listening());
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 6; ++i) {
    sender.send_to(port, numbered(i));
    expected.push_back(numbered(i));
  }
  const ProcessResult r = relay.wait();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(endpoint.receive_all(), expected);
  EXPECT_EQ(count_of(r.out, "delayed"), 6U);
  EXPECT_EQ(count_of(r.out, "delay_wraps"), 0U);
}

// With --reverse the endpoint's datagrams go back to the last source, by
// the reverse direction's own pattern; without one of its own the
// reverse direction drops nothing.
TEST_F(Relay, ReverseGoesBackToTheLastSourceByItsOwnPattern) {
  const std::string forward =
      dir.write("f.192", pattern_where(4, [](std::size_t i) { return i == 1; }));
  const std::string reverse =
      dir.write("r.192", pattern_where(3, [](std::size_t i) { return i == 0; }));
  for (const bool own_pattern : {true, false}) {
    UdpPeer other_sender;
    std::vector<std::string> args = base(forward);
    args.insert(args.begin(), {"--reverse", "--reverse-applied", dir.path("reverse-applied")});
    if (own_pattern) {
      args.insert(args.begin(), {"--reverse-pattern", reverse});
    }
    RelayProcess relay(args, port);
    ASSERT_TRUE(relay.listening());
    sender.send_to(port, "first");
    ASSERT_EQ(endpoint.receive_all(), std::vector<std::string>{"first"});
    const std::uint16_t relay_side = endpoint.last_source_port();
    other_sender.send_to(port, "second, dropped");
    other_sender.send_to(port, "third");
    ASSERT_EQ(endpoint.receive_all(), std::vector<std::string>{"third"});
    for (std::size_t i = 0; i < 6; ++i) {
      endpoint.send_to(relay_side, numbered(i));
    }
    // The last source was other_sender: the first sender gets nothing.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < 6; ++i) {
      if (!own_pattern || i % 3 != 0) {
        expected.push_back(numbered(i));
      }
    }
    EXPECT_EQ(other_sender.receive_all(), expected);
    EXPECT_TRUE(sender.receive_all(50).empty());
    relay.signal(SIGTERM);
    const ProcessResult r = relay.wait();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("reverse-applied"),
              pattern_where(6, [&](std::size_t i) { return own_pattern && i % 3 == 0; }));
    const std::string reverse_json = r.out.substr(r.out.find("\"reverse\""));
    EXPECT_EQ(count_of(reverse_json, "received"), 6U);
    EXPECT_EQ(count_of(reverse_json, "forwarded"), expected.size());
    expect_counts_add_up(reverse_json);
  }
}

// Text of a pattern as one line.
std::string one_line(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return text;
}

// GStreamer sends AMR over RTP (rtpamrpay) through the relay to a port
// that tcpdump captures: rtp on the capture is --applied frame for frame,
// from the first packet that went through to the last (a stream shows no
// loss before its first packet or after its last).
void expect_far_end_is_applied(const std::vector<std::string>& losses) {
  if (const std::string missing =
          missing_live_tools({"audiotestsrc", "amrnbenc", "rtpamrpay", "udpsink"});
      !missing.empty()) {
    GTEST_SKIP() << missing << " is not installed: the GStreamer relay test is skipped";
  }
  const TempDir dir;
  UdpPeer endpoint;
  const std::uint16_t port = free_port();
  LoopbackCapture tcpdump(dir.path("far.pcap"),
                          "udp and dst port " + std::to_string(endpoint.port()));
  if (!tcpdump.failure().empty()) {
    GTEST_SKIP() << tcpdump.failure();
  }
  std::vector<std::string> args = {"--listen",
                                   std::to_string(port),
                                   "--to",
                                   std::to_string(endpoint.port()),
                                   "--rtp",
                                   "--format",
                                   "text",
                                   "--applied",
                                   dir.path("applied.txt"),
                                   "--json"};
  args.insert(args.end(), losses.begin(), losses.end());
  RelayProcess relay(args, port);
  ASSERT_TRUE(relay.listening());
  // One 20 ms AMR frame a packet, 300 of them, as fast as GStreamer sends.
  const ProcessResult gst = run_gstreamer(
      "audiotestsrc num-buffers=300 samplesperbuffer=160 ! audio/x-raw,rate=8000,channels=1 ! "
      "amrnbenc ! rtpamrpay max-ptime=20000000 ! udpsink host=127.0.0.1 port=" +
      std::to_string(port) + " sync=false");
  ASSERT_EQ(gst.status, 0) << gst.err;
  (void)endpoint.receive_all();
  relay.signal(SIGTERM);
  const ProcessResult r = relay.wait();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string captured = tcpdump.stop();
  EXPECT_EQ(count_of(r.out, "received"), 300U);
  const std::string applied = one_line(dir.read("applied.txt"));
  ASSERT_EQ(applied.size(), 300U);
  const ProcessResult far = pattern_tool(
      {"rtp", "--payload", "amr", "--format", "text", "-q", dir.path("far.pcap"), "-"});
  ASSERT_EQ(far.status, 0) << far.err << captured;
  const std::string back = one_line(far.out);
  const std::size_t first = applied.find('.');
  const std::size_t last = applied.rfind('.');
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(back, applied.substr(first, last + 1 - first));
  EXPECT_EQ(count_of(r.out, "dropped_by_pattern"),
            static_cast<std::uint64_t>(std::count(applied.begin(), applied.end(), 'X')));
}

TEST(RelayGstreamer, AFarEndCaptureIsTheAppliedPattern) {
  const TempDir dir;
  const std::string pattern = dir.write("p.txt", "..X...XX.X.....XXX..X.\n");
  expect_far_end_is_applied({pattern});
}

TEST(RelayGstreamer, AFarEndCaptureIsTheAppliedModel) {
  expect_far_end_is_applied(
      {"--model", "gilbert-elliott", "--p", "4", "--r", "30", "--loss-good", "1", "--seed", "9"});
}

// A trace the relay cannot read stops it before it listens, with the line
// that is wrong.
TEST(RelayFailures, TracesThatAreNotTraces) {
  const TempDir dir;
  const std::string pattern =
      dir.write("p.192", pattern_where(1, [](std::size_t) { return false; }));
  const std::pair<std::string, std::string> cases[] = {
      {"h\n0,0,1,x,2,0\n",
       "line 2: the network delay 'x' is not a number of milliseconds within a day"},
      {"h\n0,0,1\n", "line 2: fewer than 4 columns"},
      {"h\n0,0,,,,\n", "no packet with a network delay"},
      {"", "no packet with a network delay"},
      {"h\n" + std::string(5000, '1') + "\n", "line 2: longer than 4096 bytes: not a delay trace"},
  };
  // A pattern without a word has none to start again from.
  const std::string empty = dir.write("empty.txt", "");
  const ProcessResult no_word = pattern_tool(
      {"relay", "--listen", std::to_string(free_port()), "--to", "9", "--format", "text", empty});
  EXPECT_EQ(no_word.status, 1);
  EXPECT_NE(no_word.err.find("the pattern holds no frame"), std::string::npos) << no_word.err;
  for (const auto& [text, message] : cases) {
    const std::string trace = dir.write("t.csv", text);
    const ProcessResult r = pattern_tool({"relay", "--listen", std::to_string(free_port()), "--to",
                                          "9", "--delay-trace", trace, pattern});
    EXPECT_EQ(r.status, 1) << text;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(RelayUsage, MistakesAreUsageErrors) {
  expect_usage_errors(
      "relay",
      {
          {{"--to", "5000", "p"}, "--listen is required"},
          {{"--listen", "5000", "--to", "70000", "p"},
           "--to 70000: '70000' is not a port number from 1 to 65535"},
          {{"--listen", "0", "--to", "5000", "p"},
           "--listen 0: '0' is not a port number from 1 to 65535"},
          {{"--listen", "::1:5000", "--to", "5000", "p"},
           "--listen ::1:5000: an IPv6 address is written in brackets: [ADDRESS]:PORT"},
          {{"--listen", ":5000", "--to", "5000", "p"},
           "--listen :5000: no address before ':' (give ADDRESS:PORT, or PORT alone for "
           "127.0.0.1)"},
          {{"--listen", "5000", "--to", "5001", "--duration", "0", "p"},
           "--duration must be above 0"},
          {{"--listen", "5000", "--to", "5001", "--delay", "5", "--delay-trace", "t.csv", "p"},
           "--delay and --delay-trace both give the delay; give one"},
          {{"--listen", "5000", "--to", "5001", "--reverse-delay", "5", "p"},
           "the --reverse- options go with --reverse"},
          {{"--listen", "5000", "--to", "5001", "--model", "random", "--rate", "5", "p"},
           "PATTERN and a model both give the losses; give one"},
      });
}

}  // namespace
}  // namespace quarnel::test

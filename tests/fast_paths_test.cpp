// Every fast path against its slower twin: each program runs every input
// twice, the second time with QUARNEL_SLOW_PATHS set, and both runs must
// give the same exit status, the same bytes on standard output and error,
// and the same output file. The inputs are the ones each fast path takes
// and the ones it must hand on: quarnel's storage loop on runs of one
// frame type, changes of type, wraps, bad words and frames, and blocks
// that end inside a frame; plot's rate on sparse and dense losses at
// windows on either side of where the cheaper method changes; rtp's plain
// packets among the ones it must leave to the general path.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"
#if QUARNEL_RTP
#include "support/capture_builder.h"
#endif

namespace quarnel::test {
namespace {

const std::string QUARNEL = QUARNEL_BINARY;
const std::string PATTERN_TOOL = QUARNEL_PATTERN_BINARY;
const std::string SAMPLE = QUARNEL_SAMPLE_BINARY;

struct Run {
  ProcessResult result;
  Bytes output;
};

// `args` names `output` (in `dir`) as its output file, or writes to
// standard output when `output` is empty.
Run run_once(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
             const std::string& output, const std::vector<std::string>& environment) {
  ProcessOptions options;
  options.environment = environment;
  Run run{run_process(program, args, options), ""};
  if (!output.empty() && dir.exists(output)) {
    run.output = dir.read(output);
  }
  return run;
}

// The run as it is against the run in each of `others` (the slow paths
// by default).
// Where two outputs first differ, or npos where they are the same: an
// output of megabytes is not printed whole when a run goes wrong (the
// difference of two such strings would take gigabytes to print).
std::size_t first_difference(const Bytes& a, const Bytes& b) {
  const auto [left, right] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (left == a.end() && right == b.end()) {
    return Bytes::npos;
  }
  return static_cast<std::size_t>(left - a.begin());
}

void expect_same_both_ways(const TempDir& dir, const std::string& program,
                           const std::vector<std::string>& args, const std::string& output = "",
                           const std::vector<std::vector<std::string>>& others = {
                               {"QUARNEL_SLOW_PATHS=1"}}) {
  const Run fast = run_once(dir, program, args, output, {});
  for (const std::vector<std::string>& environment : others) {
    SCOPED_TRACE(::testing::PrintToString(environment));
    const Run slow = run_once(dir, program, args, output, environment);
    EXPECT_EQ(fast.result.status, slow.result.status);
    EXPECT_EQ(fast.result.out, slow.result.out);
    EXPECT_EQ(fast.result.err, slow.result.err);
    EXPECT_EQ(fast.output.size(), slow.output.size());
    EXPECT_EQ(first_difference(fast.output, slow.output), Bytes::npos);
  }
}

// Erased where a xorshift draw falls below `percent`.
Bytes random_pattern(std::size_t words, unsigned percent, std::uint32_t seed) {
  std::uint32_t state = seed;
  return pattern_where(words, [&](std::size_t) {
    state ^= state << 13U;
    state ^= state >> 17U;
    state ^= state << 5U;
    return state % 100 < percent;
  });
}

TEST(FastPaths, QuarnelStorageFilesGiveTheSameBytesBothWays) {
  TempDir dir;
  // About 1 MB and 1.7 MB: within a run's first block.
  const Bytes amr = make_storage(Codec::amr, 60'000, 3);
  const Bytes wide = make_storage(Codec::amr_wb, 50'000, 5);
  Bytes unsupported = amr;
  unsupported[storage_magic(Codec::amr).size() + 30'000] = '\x4C';  // frame type 9: not AMR's
  // About 14 MB, several blocks, so that frames straddle the blocks and
  // each block's write goes on behind the read of the next when the
  // write-behind thread is on.
  const Bytes several_blocks = make_storage(Codec::amr_wb, 400'000, 6);
  Bytes bad_word = random_pattern(40'000, 3, 7);
  bad_word[std::size_t{2} * 25'000] = '\x00';
  const struct {
    const char* name;
    Bytes input;
    Bytes pattern;
  } cases[] = {
      {"sparse losses", amr, random_pattern(60'000, 3, 1)},
      {"dense losses", wide, random_pattern(50'000, 40, 2)},
      {"every frame erased", amr, pattern_where(60'000, [](std::size_t) { return true; })},
      {"a short pattern that wraps", wide, random_pattern(777, 10, 3)},
      {"an invalid word", amr, bad_word},
      {"a frame type the codec lacks", unsupported, random_pattern(60'000, 5, 4)},
      {"a last frame cut short", amr.substr(0, amr.size() - 7), random_pattern(60'000, 5, 5)},
      {"several blocks", several_blocks, random_pattern(400'000, 10, 6)},
      {"several blocks cut short and a pattern that wraps",
       several_blocks.substr(0, several_blocks.size() - 3), random_pattern(150'001, 3, 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.write("in.amr", c.input);
    const std::string pattern = dir.write("pattern.192", c.pattern);
    // The write-behind thread, on and off, changes nothing either.
    expect_same_both_ways(dir, QUARNEL, {in, pattern, dir.path("out.amr")}, "out.amr",
                          {{"QUARNEL_SLOW_PATHS=1"},
                           {"QUARNEL_STORAGE_THREADS=always"},
                           {"QUARNEL_STORAGE_THREADS=never"},
                           {"QUARNEL_SLOW_PATHS=1", "QUARNEL_STORAGE_THREADS=always"}});
  }
}

TEST(FastPaths, PlotRatesAreTheSameBothWays) {
  TempDir dir;
  const std::string sparse = dir.write("sparse.192", random_pattern(300'000, 2, 11));
  const std::string dense = dir.write("dense.192", random_pattern(300'000, 30, 12));
  const std::string short_one = dir.write("short.192", random_pattern(5'000, 10, 13));
  for (const char* window : {"1", "50", "256", "257", "3000"}) {
    for (const std::string& pattern : {sparse, dense, short_one}) {
      SCOPED_TRACE(pattern + " --window " + std::string(window));
      expect_same_both_ways(dir, PATTERN_TOOL,
                            {"plot", "--window", window, pattern, dir.path("plot.svg")},
                            "plot.svg");
    }
  }
  SCOPED_TRACE("a reference and packets");
  expect_same_both_ways(dir, PATTERN_TOOL,
                        {"plot", "--window", "100", "--frames-per-packet", "2", "--reference",
                         sparse, dense, short_one, dir.path("plot.svg")},
                        "plot.svg");
}

#if QUARNEL_RTP
const std::vector<std::vector<std::string>> RTP_OPTIONS = {{"--list"},
                                                           {"--list", "--json"},
                                                           {},
                                                           {"--playout-delay", "60"},
                                                           {"--jitter-buffer", "fixed:60"},
                                                           {"--jitter-buffer", "adaptive"},
                                                           {"--jitter-buffer", "quantile:90,1"},
                                                           {"--jitter-buffer", "bounded:2"},
                                                           {"--frames-per-packet", "1"}};

void expect_rtp_same_both_ways(const TempDir& dir, const std::string& capture,
                               const std::vector<std::vector<std::string>>& option_sets) {
  for (const std::vector<std::string>& options : option_sets) {
    std::vector<std::string> args = {"rtp"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(capture);
    const bool list = !options.empty() && options[0] == "--list";
    if (!list) {
      args.push_back(dir.path("out.192"));
    }
    SCOPED_TRACE(::testing::Message() << capture << " " << ::testing::PrintToString(options));
    expect_same_both_ways(dir, PATTERN_TOOL, args, list ? "" : "out.192");
  }
}

TEST(FastPaths, RtpStreamsAreTheSameBothWays) {
  TempDir dir;
  for (const Link link : {Link::ethernet, Link::raw, Link::ethernet_vlan, Link::sll}) {
    CaptureBuilder capture(link);
    // Three streams, interleaved: one plain, one with losses, duplicates,
    // reordering, a jump and late packets, one over IPv6; and packets the
    // plain path must hand on (RTCP, IP options, padding, CSRCs, a
    // fragment, one cut short).
    const Flow plain;
    Flow other;
    other.source_port = 40002;
    Flow ipv6;
    ipv6.ipv6 = true;
    ipv6.source = "2001:db8::1";
    ipv6.destination = "2001:db8::2";
    Flow with_options = plain;
    with_options.ip_options = true;
    Flow fragment = plain;
    fragment.fragment = true;
    std::uint32_t state = 99;
    double arrival = 1000;
    for (int i = 0; i < 3000; ++i) {
      state ^= state << 13U;
      state ^= state >> 17U;
      state ^= state << 5U;
      arrival += 20;
      Rtp rtp;
      rtp.sequence = static_cast<std::uint16_t>(i);
      rtp.timestamp = static_cast<std::uint32_t>(i) * 160;
      capture.add_rtp(plain, rtp, arrival);
      Rtp lossy = rtp;
      lossy.ssrc = 0x5555;
      const unsigned draw = state % 100;
      if (draw < 5) {
        continue;  // lost
      }
      if (draw < 7) {
        lossy.sequence = static_cast<std::uint16_t>(i - 3);  // late, or a duplicate
        lossy.timestamp -= 480;
      }
      if (i == 2000) {
        lossy.sequence = static_cast<std::uint16_t>(i + 500);
      }
      capture.add_rtp(other, lossy, arrival + (draw < 10 ? 90 : 3));
      Rtp six = rtp;
      six.ssrc = 0x6666;
      capture.add_rtp(ipv6, six, arrival + 5);
      if (draw < 12) {
        Rtp odd = rtp;
        odd.padding = draw % 3 == 0 ? 4 : 0;
        odd.csrcs = draw % 3 == 1 ? 2 : 0;
        odd.extension_words = draw % 3 == 2 ? 1 : 0;
        capture.add_rtp(draw % 2 == 0 ? with_options : fragment, odd, arrival + 7);
        capture.add(plain, rtcp_bytes(rtp.ssrc), arrival + 8);
      }
    }
    const std::string path = dir.path("calls.pcap");
    capture.write(path);
    expect_rtp_same_both_ways(dir, path, RTP_OPTIONS);
  }
  // A snap length that cuts some packets short.
  CaptureBuilder cut(Link::ethernet, 60);
  for (int i = 0; i < 2000; ++i) {
    Rtp rtp;
    rtp.sequence = static_cast<std::uint16_t>(i);
    rtp.timestamp = static_cast<std::uint32_t>(i) * 160;
    rtp.payload = Bytes(i % 7 == 0 ? 40 : 5, '\x33');
    cut.add_rtp(Flow{}, rtp, 1000 + 20.0 * i);
  }
  cut.write(dir.path("cut.pcap"));
  expect_rtp_same_both_ways(dir, dir.path("cut.pcap"), RTP_OPTIONS);
}

TEST(FastPaths, RtpAmrCallsAreTheSameBothWays) {
  // Sample calls, long enough that the plain path takes AMR packets after
  // the layout's sample.
  TempDir dir;
  for (const std::string percent : {"0", "3", "20"}) {
    const std::string capture = dir.path("call" + percent + ".pcap");
    ASSERT_EQ(run_process(SAMPLE, {"4000", percent, "5", dir.path("call.bit"), dir.path("call.192"),
                                   capture})
                  .status,
              0);
    expect_rtp_same_both_ways(dir, capture,
                              {{"--list"},
                               {"--payload", "amr"},
                               {"--payload", "amr-be"},
                               {"--payload", "amr-auto"},
                               {"--payload", "amr", "--playout-delay", "40"}});
  }
}
#endif

}  // namespace
}  // namespace quarnel::test

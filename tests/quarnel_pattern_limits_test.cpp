// A run that runs out of memory fails as any other failure does: one
// message that says so and what was being done, exit status 1, nothing on
// standard output, the old output kept and no temporary file beside it.
// The memory is limited with ulimit -v, below what each input needs: a
// thousand panels, ten thousand like patterns, a capture with a new
// stream in every packet.

#include <filesystem>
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

// AddressSanitizer reserves terabytes of address space for its shadow
// memory, so no address-space limit leaves it room to start.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// Files in `dir` whose names start with `prefix`: the temporary files of
// an output named prefix minus its leading dot.
std::vector<std::string> files_starting(const TempDir& dir, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path(""))) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) {
      found.push_back(name);
    }
  }
  return found;
}

ProcessResult limited(int kib, const std::vector<std::string>& args,
                      const std::string& program = QUARNEL_PATTERN_BINARY) {
  std::vector<std::string> shell = {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$@\"",
                                    "sh", program};
  shell.insert(shell.end(), args.begin(), args.end());
  return run_process("/bin/sh", shell);
}

void expect_out_of_memory(const ProcessResult& r, const std::string& doing_prefix) {
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("quarnel-pattern: out of memory while " + doing_prefix, 0), 0U) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

TEST(QuarnelPatternLimits, OutOfMemoryIsAFailureThatSaysWhatItWasDoing) {
  if (ADDRESS_SANITIZER) {
    GTEST_SKIP() << "AddressSanitizer cannot start under an address-space limit";
  }
  TempDir dir;
  const std::string kept = dir.write("out.svg", "old picture");
  std::vector<std::string> plot = {"plot", "--format", "text"};
  for (int i = 0; i < 1000; ++i) {
    plot.push_back(dir.write(std::string("p").append(std::to_string(i)).append(".txt"), "..X.\n"));
  }
  plot.push_back(kept);
  expect_out_of_memory(limited(20000, plot), "");
  EXPECT_EQ(dir.read("out.svg"), "old picture");
  EXPECT_EQ(files_starting(dir, ".out.svg"), std::vector<std::string>{});

  ASSERT_EQ(
      pattern_tool({"generate", "--frames", "3000", "--rate", "3", "-q", dir.path("a.192")}).status,
      0);
  expect_out_of_memory(limited(20000, {"compare", "--seeds", "10000", dir.path("a.192")}),
                       "generating 10000 patterns like " + dir.path("a.192"));
}

// quarnel runs once per file in sweeps, sometimes under a memory limit:
// its blocks count against the address space whether a run uses them or
// not, so they stay within what a small C program with its buffers needs
// (20 MB; quarnel took 10 MB before it read Ogg files, whose 16 MiB packet
// block once made every run die at its start under this limit).
TEST(QuarnelPatternLimits, QuarnelRunsInTheAddressSpaceOfASmallProgram) {
  if (ADDRESS_SANITIZER) {
    GTEST_SKIP() << "AddressSanitizer cannot start under an address-space limit";
  }
  TempDir dir;
  const std::string input = dir.write("in.bit", std::string(std::size_t{500} * 3, '\x01'));
  const std::string pattern = dir.write("p.192", std::string("\x21\x6b\x20\x6b\x21\x6b"));
  const ProcessResult r = limited(20000, {input, pattern, dir.path("out.bit")}, QUARNEL_BINARY);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("# Distorted frames ..................... : 1 \n"), std::string::npos)
      << r.err;
  EXPECT_EQ(dir.read("out.bit").size(), 1500U);
}

#if QUARNEL_RTP
TEST(QuarnelPatternLimits, RtpOutOfMemoryIsAFailure) {
  if (ADDRESS_SANITIZER) {
    GTEST_SKIP() << "AddressSanitizer cannot start under an address-space limit";
  }
  TempDir dir;
  // A new SSRC every second packet: a stream of two packets each, 200,000
  // of them.
  CaptureBuilder capture(Link::raw);
  for (std::uint32_t i = 0; i < 400'000; ++i) {
    Rtp rtp;
    rtp.ssrc = 0x10000000U + i / 2;
    rtp.sequence = static_cast<std::uint16_t>(i);
    capture.add_rtp({}, rtp, 20.0 * i);
  }
  capture.write(dir.path("streams.pcap"));
  const std::string kept = dir.write("out.192", "old pattern");
  expect_out_of_memory(limited(40000, {"rtp", "--list", dir.path("streams.pcap")}),
                       "reading " + dir.path("streams.pcap"));
  expect_out_of_memory(limited(40000, {"rtp", dir.path("streams.pcap"), kept}),
                       "reading " + dir.path("streams.pcap"));
  EXPECT_EQ(dir.read("out.192"), "old pattern");
  EXPECT_EQ(files_starting(dir, ".out.192"), std::vector<std::string>{});
}
#endif

}  // namespace
}  // namespace quarnel::test

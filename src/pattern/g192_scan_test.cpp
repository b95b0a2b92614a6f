/*
 * Tests the scanner's verdict on small hand-made files, and the wording of the fix commands built
 * from a verdict. Each file is a byte string written to a temporary directory and read back
 * through a real descriptor, and the cause is compared together with the position of the first
 * invalid word. The command tests touch no file, since the explanation takes just a cause and a
 * path.
 */
#include "pattern/g192_scan.h"

#include "pattern/g192_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace quarnel {
namespace {

using test::Bytes;
using test::pattern_bytes;

// The statistics are left unfinished, since only the returned scan is compared.
G192Scan scan(const Bytes& bytes) {
  test::TempDir dir;
  const int fd = ::open(dir.write("p", bytes).c_str(), O_RDONLY);
  BurstStats stats;
  const G192Scan result = scan_g192(fd, stats);
  ::close(fd);
  return result;
}

TEST(G192Scan, TellsWhatAnInvalidFileLooksLike) {
  struct Case {
    const char* name;
    Bytes bytes;
    G192Cause cause;
    std::uint64_t invalid_frame;
  };
  // Positions count from 1, so 0 goes with a valid file; garbage after two good words is reported
  // at 3.
  const std::vector<Case> cases = {
      {"valid", pattern_bytes({0x6B21, 0x6B20}), G192Cause::none, 0},
      {"valid with odd byte", pattern_bytes({0x6B21}) + "\x07", G192Cause::none, 0},
      {"big-endian", Bytes("\x6B\x21\x6B\x20\x6B\x21", 6), G192Cause::big_endian, 1},
      {"bytes", Bytes("\x21\x21\x20\x21\x21", 5), G192Cause::byte_oriented, 1},
      // The odd last byte is read too: 0x7F is no pattern byte.
      {"bytes but the last", Bytes("\x21\x20\x21\x21\x7f", 5), G192Cause::unknown, 1},
      {"text", Bytes("# c\r\n..X.\n"), G192Cause::text, 1},
      {"soft bits alone", pattern_bytes({0x007F, 0x0081, 0x007F}), G192Cause::bit_error_pattern, 1},
      {"bit errors", pattern_bytes({0x6B21, 0x0004, 0x007F, 0x0081, 0x007F, 0x0081}),
       G192Cause::bit_error_pattern, 2},
      {"valid start, garbage later", pattern_bytes({0x6B21, 0x6B20, 0x1234, 0x6B21}),
       G192Cause::unknown, 3},
  };
  for (const Case& c : cases) {
    const G192Scan result = scan(c.bytes);
    EXPECT_EQ(result.cause, c.cause) << c.name;
    EXPECT_EQ(result.invalid_frame, c.invalid_frame) << c.name;
  }
}

TEST(G192Scan, FixCommandsQuoteAwkwardPaths) {
  EXPECT_EQ(explain_g192_cause(G192Cause::big_endian, "dir/p.192"),
            "likely cause: the words are stored most-significant byte first (g192-be); fix: "
            "quarnel-pattern convert --from g192-be --to g192 dir/p.192 dir/p-g192.192");
  // Inside single quotes a quote is written as '\'': close, escaped quote, reopen.
  EXPECT_NE(explain_g192_cause(G192Cause::byte_oriented, "my pat's")
                .find("--from byte --to g192 'my pat'\\''s' 'my pat'\\''s-g192.192'"),
            std::string::npos);
}

}  // namespace
}  // namespace quarnel

#include "relay/datagram_fates.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "pattern/pattern_loop.h"
#include "relay/rtp_numbering.h"

namespace quarnel::relay {
namespace {

constexpr std::uint64_t HISTORY = DatagramFates::HISTORY;

// A pattern of three words, the first erased: datagram n is dropped when
// n is a multiple of 3. HISTORY is not, so each slot of the history is
// taken in turn by fates that drop and fates that do not.
DatagramFates every_third() {
  return DatagramFates(std::make_unique<PatternLoop>(std::vector<std::uint64_t>{1}, 3), 1, nullptr);
}

// Far past the history, each datagram takes its own word, whether it
// comes in order or some come late; a duplicate its original's fate.
TEST(DatagramFates, EachDatagramTakesItsOwnWordPastTheHistory) {
  DatagramFates fates = every_third();
  const std::uint64_t last = 3 * HISTORY + 10;
  for (std::uint64_t n = 0; n <= last; ++n) {
    ASSERT_EQ(fates.dropped(n), n % 3 == 0) << n;
  }
  EXPECT_EQ(fates.dropped_count(), last / 3 + 1);
  // Ahead by a few (reordered), then the ones skipped, then a duplicate.
  for (const std::uint64_t n : {last + 5, last + 1, last + 3, last + 2, last + 4, last + 3}) {
    EXPECT_TRUE(fates.known_back(n));
    EXPECT_EQ(fates.dropped(n), n % 3 == 0) << n;
  }
  EXPECT_EQ(fates.drawn(), last + 6);
}

// The latest HISTORY fates are kept, the oldest of them too; one older
// is forgotten (the relay passes such a datagram on untouched).
TEST(DatagramFates, KeepsExactlyTheLatestHistory) {
  DatagramFates fates = every_third();
  const std::uint64_t drawn = 2 * HISTORY + 7;
  (void)fates.dropped(drawn - 1);
  ASSERT_EQ(fates.drawn(), drawn);
  const std::uint64_t oldest = drawn - HISTORY;
  EXPECT_FALSE(fates.known_back(oldest - 1));
  ASSERT_TRUE(fates.known_back(oldest));
  EXPECT_EQ(fates.dropped(oldest), oldest % 3 == 0);
  EXPECT_EQ(fates.dropped(oldest + 1), (oldest + 1) % 3 == 0);
  EXPECT_EQ(fates.dropped(oldest + 2), (oldest + 2) % 3 == 0);
}

std::vector<unsigned char> rtp_header(unsigned version, std::uint16_t sequence, std::uint32_t ssrc,
                                      std::size_t size = 12) {
  std::vector<unsigned char> bytes(size, 0);
  bytes[0] = static_cast<unsigned char>(version << 6U);
  bytes[1] = 97;
  bytes[2] = static_cast<unsigned char>(sequence >> 8U);
  bytes[3] = static_cast<unsigned char>(sequence & 0xFFU);
  for (unsigned i = 0; i < 4 && 8 + i < size; ++i) {
    bytes[8 + i] = static_cast<unsigned char>(ssrc >> (24U - 8U * i));
  }
  return bytes;
}

// A whole fixed header is RTP, even with no payload (a keep-alive); a
// byte short of it, or another version, is not. Numbers follow the
// sequence numbers past their wrap, from the stream's first packet.
TEST(RtpNumbering, VersionTwoWithAWholeHeaderIsNumbered) {
  struct Case {
    std::vector<unsigned char> datagram;
    RtpVerdict verdict;
    std::uint64_t number;
  };
  const std::uint32_t ssrc = 0x11223344;
  const Case cases[] = {
      {rtp_header(2, 65534, ssrc, 11), RtpVerdict::not_rtp, 0},
      {rtp_header(2, 65534, ssrc), RtpVerdict::numbered, 0},
      {rtp_header(1, 65535, ssrc, 20), RtpVerdict::not_rtp, 0},
      {rtp_header(3, 65535, ssrc, 20), RtpVerdict::not_rtp, 0},
      {rtp_header(2, 1, ssrc, 20), RtpVerdict::numbered, 3},
      {rtp_header(2, 0, 0x55555555), RtpVerdict::other_stream, 0},
      {rtp_header(2, 65535, ssrc), RtpVerdict::numbered, 1},
      {rtp_header(2, 65533, ssrc), RtpVerdict::before_first, 0},
  };
  RtpNumbering numbering;
  for (const Case& c : cases) {
    const RtpNumber got = numbering.number(c.datagram.data(), c.datagram.size());
    EXPECT_EQ(got.verdict, c.verdict) << c.datagram.size() << " bytes, sequence " << +c.datagram[3];
    EXPECT_EQ(got.number, c.number) << c.datagram.size() << " bytes, sequence " << +c.datagram[3];
  }
}

}  // namespace
}  // namespace quarnel::relay

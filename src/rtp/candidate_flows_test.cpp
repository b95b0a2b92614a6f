#include "rtp/candidate_flows.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace quarnel::rtp {
namespace {

std::uint64_t flow_number(std::uint64_t i) {
  // Spread as a flow's hash is (MurmurHash3's finaliser).
  std::uint64_t value = i + 1;
  value ^= value >> 33U;
  value *= 0xFF51AFD7ED558CCDULL;
  value ^= value >> 33U;
  value *= 0xC4CEB9FE1A85EC53ULL;
  value ^= value >> 33U;
  return value | 1U;
}

// A flow's first packet comes back once, as it was held; the table never
// holds more than its bound, giving up older flows for newer ones.
TEST(CandidateFlows, HoldsFirstPacketsWithinItsBound) {
  CandidateFlows flows;
  for (std::uint64_t i = 0; i < 1000; ++i) {
    FirstPacket packet;
    packet.flow = flow_number(i);
    packet.sequence = static_cast<std::uint16_t>(i);
    flows.hold(packet);
  }
  EXPECT_EQ(flows.given_up(), 0U);
  for (std::uint64_t i = 0; i < 1000; ++i) {
    const auto packet = flows.take(flow_number(i));
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(packet->sequence, static_cast<std::uint16_t>(i));
    EXPECT_FALSE(flows.take(flow_number(i)).has_value());
  }
  EXPECT_FALSE(flows.take(flow_number(5000)).has_value());

  CandidateFlows full;
  const std::uint64_t many = 3 * CandidateFlows::MAX_FLOWS;
  for (std::uint64_t i = 0; i < many; ++i) {
    FirstPacket packet;
    packet.flow = flow_number(i);
    full.hold(packet);
  }
  std::uint64_t held = 0;
  for (std::uint64_t i = 0; i < many; ++i) {
    const bool found = full.take(flow_number(i)).has_value();
    held += found ? 1U : 0U;
    // The newest flow always takes a place.
    EXPECT_TRUE(found || i + 1 < many);
  }
  EXPECT_LE(held, CandidateFlows::MAX_FLOWS);
  EXPECT_EQ(held + full.given_up(), many);
  // The newest flows are the ones kept.
  EXPECT_GE(held, CandidateFlows::MAX_FLOWS / 2);
}

}  // namespace
}  // namespace quarnel::rtp

// SPDX-License-Identifier: BSD-3-Clause
// A call's received audio comes out in the order it was sent, one frame late: swapped neighbours
// are put right, duplicates and a stray late packet dropped, and a new stream (another SSRC, or a
// numbering that restarted behind) starts afresh instead of being held up or mixed in.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sip/ReorderBuffer.h"

namespace {

using board::sip::ReorderBuffer;

struct Arrival {
  std::uint32_t ssrc;
  std::uint16_t sequence;
};

struct ReorderCase {
  std::string name;
  std::vector<Arrival> arrivals;
  std::vector<std::uint16_t> played;  // payloads carry their sequence number
};

void PrintTo(const ReorderCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint16_t> play(const std::vector<Arrival>& arrivals) {
  ReorderBuffer buffer;
  std::vector<std::uint16_t> played;
  for (const auto& a : arrivals) {
    const std::uint8_t payload[2] = {static_cast<std::uint8_t>(a.sequence >> 8),
                                     static_cast<std::uint8_t>(a.sequence & 0xff)};
    buffer.put(a.ssrc, a.sequence, payload);
    for (auto out = buffer.next(); !out.empty(); out = buffer.next())
      played.push_back(static_cast<std::uint16_t>(out[0] << 8 | out[1]));
  }
  return played;
}

class Reorder : public ::testing::TestWithParam<ReorderCase> {};

TEST_P(Reorder, PlaysInTheOrderSent) { EXPECT_EQ(play(GetParam().arrivals), GetParam().played); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Reorder,
    ::testing::Values(
        ReorderCase{"InOrderOneFrameLate", {{1, 10}, {1, 11}, {1, 12}}, {10, 11}},
        ReorderCase{"SwappedNeighboursPutRight", {{1, 10}, {1, 12}, {1, 11}, {1, 13}}, {10, 11, 12}},
        ReorderCase{"DuplicateDropped", {{1, 10}, {1, 11}, {1, 11}, {1, 12}, {1, 12}, {1, 13}}, {10, 11, 12}},
        ReorderCase{"OneLatePacketDropped", {{1, 10}, {1, 11}, {1, 12}, {1, 10}, {1, 13}}, {10, 11, 12}},
        ReorderCase{"AcrossTheWrap", {{1, 65534}, {1, 0}, {1, 65535}, {1, 1}, {1, 2}}, {65534, 65535, 0, 1}},
        ReorderCase{"AGapIsPlayedOver", {{1, 10}, {1, 11}, {1, 40}, {1, 41}}, {10, 11, 40}},
        // The held frame of the old stream is given up, as libre's jitter buffer did.
        ReorderCase{"ANewSsrcStartsAfresh", {{1, 500}, {1, 501}, {1, 502}, {2, 7}, {2, 8}, {2, 9}}, {500, 501, 7, 8}},
        ReorderCase{"ANumberingRestartedBehindStartsAfresh",
                    {{1, 500}, {1, 501}, {1, 502}, {1, 100}, {1, 101}, {1, 102}, {1, 103}, {1, 104}},
                    {500, 501, 102, 103}}),
    [](const auto& param) { return param.param.name; });

TEST(ReorderBuffer, APayloadLongerThanASlotIsDroppedAndAClearForgetsWhatWasHeld) {
  ReorderBuffer buffer;
  const std::vector<std::uint8_t> tooLong(ReorderBuffer::kPayload_bytes + 1);
  EXPECT_FALSE(buffer.put(1, 1, tooLong));
  const std::uint8_t small[1] = {9};
  EXPECT_TRUE(buffer.put(1, 2, small));
  buffer.clear();
  EXPECT_EQ(buffer.held(), 0U);
  EXPECT_TRUE(buffer.put(1, 1, small)) << "after a clear nothing is late";
}

}  // namespace

// SPDX-License-Identifier: BSD-3-Clause
// Where a call's RTP is taken from, packet by packet: the SDP's address at once, any other
// source after its probation in sequence, nobody else while a source is latched and heard, and
// after a move of the media never the old place again.
#include "sip/media/RtpLatch.h"

#include <gtest/gtest.h>

using board::sip::RtpLatch;

namespace {

struct sa address(const char* text, std::uint16_t port) {
  struct sa a;
  sa_set_str(&a, text, port);
  return a;
}

const struct sa kSdp = address("192.0.2.10", 4000);
const struct sa kCallersOtherPort = address("192.0.2.10", 4002);
const struct sa kNat = address("198.51.100.7", 31000);

// `count` packets of one stream from `src`, one frame apart; how many were taken.
int send(RtpLatch& latch, const struct sa& src, int count, std::uint16_t& sequence, std::int64_t& now_ms,
         std::uint32_t ssrc = 1) {
  int taken = 0;
  for (int i = 0; i < count; ++i, now_ms += 20) taken += latch.take(src, ssrc, sequence++, now_ms);
  return taken;
}

bool latchedOn(const RtpLatch& latch, const struct sa& where) {
  return latch.latched() && sa_cmp(latch.latched(), &where, SA_ALL);
}

}  // namespace

TEST(RtpLatch, TheSdpsAddressIsTakenAtOnceAndAnotherOnlyAfterItsProbationInSequence) {
  {
    RtpLatch latch(true);
    latch.expect(kSdp);
    std::uint16_t seq = 100;
    std::int64_t now = 0;
    EXPECT_EQ(send(latch, kSdp, 1, seq, now), 1);
    EXPECT_TRUE(latchedOn(latch, kSdp));
    EXPECT_NE(latch.why().find("o endereço do SDP"), std::string::npos);
  }
  {
    RtpLatch latch(true);
    latch.expect(kSdp);
    std::uint16_t seq = 100;
    std::int64_t now = 0;
    EXPECT_EQ(send(latch, kNat, RtpLatch::kProbationPackets - 1, seq, now), 0);
    EXPECT_FALSE(latch.latched());
    // Out of sequence starts the probation again.
    seq += 5;
    EXPECT_EQ(send(latch, kNat, RtpLatch::kProbationPackets - 1, seq, now), 0);
    EXPECT_EQ(send(latch, kNat, 1, seq, now), 1);
    EXPECT_TRUE(latchedOn(latch, kNat));
    EXPECT_NE(latch.why().find("4 pacotes em sequência"), std::string::npos) << latch.why();
  }
}

TEST(RtpLatch, ALatchedSourceIsKeptUntilTheSdpsAddressOrALongSilence) {
  RtpLatch latch(true);
  latch.expect(kSdp);
  std::uint16_t strangerSeq = 1, callerSeq = 500;
  std::int64_t now = 0;
  // A stranger on the caller's address sends first and learns; the SDP's address takes it back.
  EXPECT_EQ(send(latch, kCallersOtherPort, 6, strangerSeq, now), 6 - RtpLatch::kProbationPackets + 1);
  EXPECT_EQ(send(latch, kSdp, 1, callerSeq, now, 2), 1);
  EXPECT_TRUE(latch.changed());
  EXPECT_TRUE(latchedOn(latch, kSdp));
  // In sequence or not, it is not taken while the caller is heard...
  EXPECT_EQ(send(latch, kCallersOtherPort, 20, strangerSeq, now), 0);
  EXPECT_FALSE(latch.mayCarry(kCallersOtherPort, now));
  // ...nor while the call is held and the caller silent on purpose...
  latch.hold(true);
  now += 2 * RtpLatch::kSilence_ms;
  EXPECT_EQ(send(latch, kCallersOtherPort, 20, strangerSeq, now), 0);
  // ...and learns again only once the latched source has been silent kSilence_ms in a call not held.
  latch.hold(false);
  EXPECT_TRUE(latch.mayCarry(kCallersOtherPort, now));
  EXPECT_EQ(send(latch, kCallersOtherPort, RtpLatch::kProbationPackets, strangerSeq, now), 1);
  EXPECT_TRUE(latchedOn(latch, kCallersOtherPort));
  EXPECT_NE(latch.why().find("s sem nada de 192.0.2.10:4000"), std::string::npos) << latch.why();
}

TEST(RtpLatch, AfterAMoveTheOldPlaceNeverTakesTheLatchBackAndAHoldMovesNothing) {
  RtpLatch latch(true);
  latch.expect(kSdp);
  std::uint16_t natSeq = 1, oldSeq = 300, newSeq = 900;
  std::int64_t now = 0;
  ASSERT_EQ(send(latch, kNat, RtpLatch::kProbationPackets, natSeq, now), 1);
  // A hold without an address, and its resume: the learnt source stays.
  EXPECT_FALSE(latch.expect(address("0.0.0.0", 4000)));
  EXPECT_FALSE(latch.expect(kSdp));
  EXPECT_TRUE(latchedOn(latch, kNat));

  const struct sa moved = address("203.0.113.5", 6000);
  EXPECT_TRUE(latch.expect(moved));
  EXPECT_FALSE(latch.latched());
  // The old stream is still in flight: neither the old SDP address nor the old source takes it,
  // however long they send.
  EXPECT_EQ(send(latch, kNat, 25, natSeq, now), 0);
  EXPECT_EQ(send(latch, kSdp, 25, oldSeq, now, 2), 0);
  EXPECT_FALSE(latch.mayCarry(kNat, now));
  EXPECT_EQ(send(latch, moved, 1, newSeq, now, 3), 1);
  EXPECT_TRUE(latchedOn(latch, moved));
  now += RtpLatch::kSilence_ms;
  EXPECT_EQ(send(latch, kSdp, 25, oldSeq, now, 2), 0);
}

TEST(RtpLatch, WithoutSymmetricRtpOnlyTheSdpsAddressCountsAndNothingLatches) {
  RtpLatch latch(false);
  latch.expect(kSdp);
  std::uint16_t seq = 1;
  std::int64_t now = 0;
  EXPECT_EQ(send(latch, kNat, 10, seq, now), 0);
  EXPECT_EQ(send(latch, kSdp, 3, seq, now), 3);
  EXPECT_FALSE(latch.latched());
}

// SPDX-License-Identifier: BSD-3-Clause
// What a call's RTCP reports say, counted by the call itself: the reception block's losses,
// extended highest sequence and jitter as RFC 3550 A.1, A.3 and A.8 count them, and the compound
// packet as libre's own RTCP reads it back.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "sip/media/RtcpReports.h"

using board::sip::RtcpReception;
using board::sip::RtcpReports;

namespace {

struct ReceptionCase {
  const char* name;
  std::vector<std::uint16_t> sequences;  // in arrival order, one SSRC, 160 samples apart
  std::int32_t lost;
  std::uint32_t highest;
  std::uint8_t fraction;
};

const ReceptionCase kReceptionCases[] = {
    {"in order", {100, 101, 102, 103}, 0, 103, 0},
    {"one lost of four", {100, 101, 103}, 1, 103, 64},
    {"a late packet is no loss", {100, 102, 101, 103}, 0, 103, 0},
    {"a duplicate makes the loss negative", {100, 101, 101, 102}, -1, 102, 0},
    {"the wrap counts a cycle", {65534, 65535, 0, 1}, 0, 65536 + 1, 0},
    {"a loss across the wrap", {65534, 0, 1}, 1, 65536 + 1, 64},
    // A jump beyond the dropout limit is taken only when the next packet follows it: a restart.
    {"one stray far ahead is not counted", {100, 101, 20000, 102}, 0, 102, 0},
    {"a restart counts afresh", {100, 101, 20000, 20001, 20002}, 0, 20002, 0},
};

class Reception : public ::testing::TestWithParam<ReceptionCase> {};

TEST_P(Reception, CountsAsRfc3550Does) {
  RtcpReception reception;
  std::uint32_t arrival = 1000;
  for (std::uint16_t sequence : GetParam().sequences) {
    reception.count(0x1234, sequence, sequence * 160U, arrival + sequence * 160U);
  }
  const auto block = reception.report();
  ASSERT_TRUE(block);
  EXPECT_EQ(block->ssrc, 0x1234u);
  EXPECT_EQ(block->cumulativeLost, GetParam().lost);
  EXPECT_EQ(block->highestSequence, GetParam().highest);
  EXPECT_EQ(block->fractionLost, GetParam().fraction);
  EXPECT_EQ(block->jitter_samples, 0u) << "packets on time have no jitter";
}

INSTANTIATE_TEST_SUITE_P(Cases, Reception, ::testing::ValuesIn(kReceptionCases),
                         [](const ::testing::TestParamInfo<ReceptionCase>& param) {
                           std::string name = param.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(ReceptionReport, TheFractionIsOfTheIntervalAndTheTotalRunsOn) {
  RtcpReception reception;
  for (std::uint16_t s = 0; s < 100; ++s)
    if (s % 10 != 9) reception.count(7, s, s * 160U, s * 160U);
  auto first = reception.report();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->cumulativeLost, 9);  // 9, 19, ... 89; 99 is past the highest
  for (std::uint16_t s = 100; s < 200; ++s)
    if (s % 2 == 0) reception.count(7, s, s * 160U, s * 160U);
  auto second = reception.report();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->cumulativeLost, 9 + 1 + 49);  // 99, then every odd one up to 197
  EXPECT_EQ(second->fractionLost, (50U << 8) / 100U);
  EXPECT_EQ(reception.report()->fractionLost, 0) << "an interval with nothing expected loses nothing";
}

TEST(ReceptionReport, JitterFollowsTheArrivalsSpread) {
  RtcpReception reception;
  // Every other packet 80 samples (10 ms) late: A.8's estimate settles near 80.
  for (std::uint16_t s = 0; s < 500; ++s) reception.count(7, s, s * 160U, s * 160U + (s % 2 ? 80U : 0U));
  const auto block = reception.report();
  ASSERT_TRUE(block);
  EXPECT_NEAR(block->jitter_samples, 80, 5);
}

TEST(ReceptionReport, NoneBeforeThePacketsAndANewSsrcStartsAgain) {
  RtcpReception reception;
  EXPECT_FALSE(reception.report());
  reception.count(1, 10, 0, 0);
  reception.count(1, 12, 0, 0);
  reception.count(2, 500, 0, 0);
  const auto block = reception.report();
  ASSERT_TRUE(block);
  EXPECT_EQ(block->ssrc, 2u);
  EXPECT_EQ(block->cumulativeLost, 0);
  EXPECT_EQ(block->highestSequence, 500u);
}

struct Decoded {
  std::vector<struct rtcp_msg*> messages;
  ~Decoded() {
    for (auto* m : messages) mem_deref(m);
  }
};

Decoded decode(struct mbuf* mb) {
  Decoded out;
  mb->pos = 0;
  struct rtcp_msg* msg = nullptr;
  while (mbuf_get_left(mb) > 0 && rtcp_decode(&msg, mb) == 0) out.messages.push_back(msg);
  return out;
}

TEST(RtcpReportPacket, ASenderReportCarriesTheTotalsTheBlockAndTheCname) {
  RtcpReports reports(0xabcdef01, "kantorix4");
  for (std::uint16_t s = 1000; s < 1010; ++s)
    if (s != 1005) reports.countReceived(0x55, s, s * 160U, s * 160U);
  // The far end's own report came 1.5 s before ours.
  reports.heardSenderReport(0x55, {0x11223344, 0x55667788}, 10'000);
  struct mbuf* mb = mbuf_alloc(256);
  ASSERT_EQ(reports.encode(mb, {300, 48'000, 123'456}, {0xaaaa0000, 0x80000000}, 11'500), 0);
  const Decoded packet = decode(mb);
  mem_deref(mb);
  ASSERT_EQ(packet.messages.size(), 2u);
  const struct rtcp_msg& sr = *packet.messages[0];
  ASSERT_EQ(sr.hdr.pt, RTCP_SR);
  EXPECT_EQ(sr.r.sr.ssrc, 0xabcdef01u);
  EXPECT_EQ(sr.r.sr.ntp_sec, 0xaaaa0000u);
  EXPECT_EQ(sr.r.sr.ntp_frac, 0x80000000u);
  EXPECT_EQ(sr.r.sr.rtp_ts, 123'456u);
  EXPECT_EQ(sr.r.sr.psent, 300u);
  EXPECT_EQ(sr.r.sr.osent, 48'000u);
  ASSERT_EQ(sr.hdr.count, 1u);
  const struct rtcp_rr& block = sr.r.sr.rrv[0];
  EXPECT_EQ(block.ssrc, 0x55u);
  EXPECT_EQ(block.lost, 1);
  EXPECT_EQ(block.fraction, 256 / 10);
  EXPECT_EQ(block.last_seq, 1009u);
  EXPECT_EQ(block.lsr, 0x33445566u);
  EXPECT_EQ(block.dlsr, 1500u * 65536 / 1000);
  const struct rtcp_msg& sdes = *packet.messages[1];
  ASSERT_EQ(sdes.hdr.pt, RTCP_SDES);
  ASSERT_EQ(sdes.r.sdesv[0].n, 1u);
  const struct rtcp_sdes_item& cname = sdes.r.sdesv[0].itemv[0];
  EXPECT_EQ(cname.type, RTCP_SDES_CNAME);
  EXPECT_EQ(std::string(cname.data, cname.length), "kantorix4");
}

TEST(RtcpReportPacket, EachSourceHasItsOwnBlock) {
  // Key events under an SSRC of their own, between the audio's packets: neither stream restarts the other.
  RtcpReports reports(1, "kantorix4");
  for (std::uint16_t s = 0; s < 20; ++s) {
    reports.countReceived(0xa0, static_cast<std::uint16_t>(500 + s), s * 160U, s * 160U);
    if (s % 5 == 0) reports.countReceived(0xe0, static_cast<std::uint16_t>(9000 + s / 5), s * 160U, s * 160U);
  }
  struct mbuf* mb = mbuf_alloc(512);
  ASSERT_EQ(reports.encode(mb, {10, 1600, 0}, RtcpReports::ntpNow(), 0), 0);
  const Decoded packet = decode(mb);
  mem_deref(mb);
  ASSERT_FALSE(packet.messages.empty());
  const struct rtcp_msg& sr = *packet.messages[0];
  ASSERT_EQ(sr.hdr.count, 2u);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const struct rtcp_rr& block = sr.r.sr.rrv[i];
    EXPECT_EQ(block.lost, 0) << std::hex << block.ssrc;
    EXPECT_EQ(block.last_seq, block.ssrc == 0xa0 ? 519u : 9003u);
  }
}

TEST(RtcpReportPacket, NothingSentIsAReceiverReportAndTheEndABye) {
  RtcpReports reports(9, "kantorix4");
  struct mbuf* mb = mbuf_alloc(256);
  ASSERT_EQ(reports.encode(mb, {}, RtcpReports::ntpNow(), 0), 0);
  {
    const Decoded packet = decode(mb);
    ASSERT_FALSE(packet.messages.empty());
    EXPECT_EQ(packet.messages[0]->hdr.pt, RTCP_RR);
    EXPECT_EQ(packet.messages[0]->hdr.count, 0u) << "a block of a stream never heard";
  }
  mbuf_rewind(mb);
  ASSERT_EQ(reports.encodeBye(mb), 0);
  const Decoded bye = decode(mb);
  mem_deref(mb);
  ASSERT_EQ(bye.messages.size(), 3u);
  EXPECT_EQ(bye.messages[0]->hdr.pt, RTCP_RR);
  EXPECT_EQ(bye.messages[2]->hdr.pt, RTCP_BYE);
  EXPECT_EQ(bye.messages[2]->r.bye.srcv[0], 9u);
}

}  // namespace

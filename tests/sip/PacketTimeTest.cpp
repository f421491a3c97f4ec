// SPDX-License-Identifier: BSD-3-Clause
// Packets of the length the caller asks for (a=ptime, a=maxptime), both ways, while the board's
// media still runs on its 20 ms frame: the answer says the length, what the board sends comes in
// packets of it with no gap in sequence or timestamp and carries the speech whole, and what the
// caller sends in them is heard (its keys).
#include "SipCallFixture.h"
#include "sip/agreement/Ptime.h"

namespace {

struct Packing {
  const char* name;
  int offered_ms;  // a=ptime
  int expected_ms;
};

}  // namespace

class PacketTime : public SipCall, public testing::WithParamInterface<Packing> {};

TEST_P(PacketTime, BothWaysInPacketsOfTheLengthAskedForAndTheAnswerSaysIt) {
  CallOptions options;
  options.ptime_ms = GetParam().offered_ms;
  auto call = answeredCall(options);
  ASSERT_EQ(call->answerPtime(), GetParam().expected_ms);
  const auto packet_samples = static_cast<std::uint32_t>(GetParam().expected_ms * 8);

  ASSERT_EQ(board_->play(SpeechKind::Currency, 1, u"1234,56", u"", u"#", 0), ResultCode::Ok);
  const Pcm speech = expectedSpeech(ValueKind::Money, u"1234,56");
  const int frames = static_cast<int>(speech.size() / kFrame_samples) + 12;
  step(frames);
  // Every whole packet of the frames served goes out; a part-filled one waits for the next frame.
  const auto session = board_->lines()->line(1).session();
  ASSERT_TRUE(session);
  const std::size_t wanted = session->framesSent() * kFrame_samples / packet_samples;
  ASSERT_TRUE(eventually([&] { return call->receivedPackets().size() >= wanted; }))
      << call->receivedPackets().size() << " of " << wanted;
  const auto packets = call->receivedPackets();
  EXPECT_EQ(packets.size(), wanted);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    ASSERT_EQ(packets[i].payload.size(), packet_samples) << i;
    if (i == 0) continue;
    ASSERT_EQ(static_cast<std::uint16_t>(packets[i].sequence - packets[i - 1].sequence), 1) << i;
    ASSERT_EQ(packets[i].timestamp_samples - packets[i - 1].timestamp_samples, packet_samples) << i;
  }
  const auto heard = call->receivedAudio();
  EXPECT_EQ(heard.size(), packets.size() * packet_samples);
  EXPECT_NE(findAtFrame(heard, throughAlaw(speech)), std::string::npos) << "the speech is not in the RTP whole";

  // The caller's audio in its packets: its key is heard.
  call->sendAudio(testsupport::keyTones("5"), false);
  stepUntilDigits(1);
  EXPECT_EQ(digits(), (std::vector<std::pair<int, int>>{{1, 5}}));
  EXPECT_NE(traceText().find("pacotes de " + std::to_string(GetParam().expected_ms) + " ms"), std::string::npos)
      << traceText();
}

INSTANTIATE_TEST_SUITE_P(Ptime, PacketTime,
                         testing::Values(Packing{"Ten", 10, 10}, Packing{"Thirty", 30, 30}, Packing{"Forty", 40, 40},
                                         Packing{"SixtyTakenAsForty", 60, 40}),
                         [](const testing::TestParamInfo<Packing>& p) { return std::string(p.param.name); });

TEST(ChoosePtime, TheLongestWePackWithinWhatTheFarEndSaysAndTwentyWhenItSaysNothing) {
  struct Case {
    std::optional<int> ptime_ms, maxptime_ms;
    int chosen_ms;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 20}, {20, std::nullopt, 20}, {30, std::nullopt, 30}, {40, std::nullopt, 40},
      {60, std::nullopt, 40},           {25, std::nullopt, 20}, {5, std::nullopt, 10},  {40, 30, 30},
      {std::nullopt, 10, 10},           {30, 120, 30},
  };
  for (const auto& c : cases)
    EXPECT_EQ(board::sip::choosePtime(c.ptime_ms, c.maxptime_ms), c.chosen_ms)
        << c.ptime_ms.value_or(0) << "/" << c.maxptime_ms.value_or(0);
  EXPECT_EQ(board::sip::ptimeValue("20.0"), 20);
  EXPECT_EQ(board::sip::ptimeValue("30"), 30);
  EXPECT_EQ(board::sip::ptimeValue("abc"), std::nullopt);
  EXPECT_EQ(board::sip::ptimeValue("-20"), std::nullopt);
}

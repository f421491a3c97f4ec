// SPDX-License-Identifier: BSD-3-Clause
// SIP calls into a started board, placed by the in-process caller on loopback, with the board's
// media clock stepped by the test: ringing and its cadence, answering, the speech as it arrives
// in RTP frame for frame, keys by RFC 4733 and in band, hanging up from either side, and what
// the board turns away.
#include "SipCallFixture.h"

TEST_F(SipCall, ItRingsAtOnceAndEveryFiveSecondsUntilAnswered) {
  auto call = ringingCall();
  EXPECT_EQ(call->statuses(), (std::vector<int>{100, 180}));
  step(1);
  EXPECT_TRUE(eventually([&] { return rings() == 1; }));
  step(249);
  EXPECT_EQ(rings(), 1u);
  step(1);
  EXPECT_TRUE(eventually([&] { return rings() == 2; }));
  ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  EXPECT_TRUE(call->waitEstablished(5s));
  EXPECT_EQ(call->codec(), "PCMA");
  EXPECT_TRUE(call->answerHasTelephoneEvent());
  step(500);
  EXPECT_EQ(rings(), 2u);
}

TEST_F(SipCall, TheCallerHearsTheSpeechFrameForFrameAndReleaseSendsBye) {
  auto call = answeredCall();
  ASSERT_EQ(board_->play(SpeechKind::Currency, 1, u"1234,56", u"", u"#", 0), ResultCode::Ok);
  const Pcm speech = expectedSpeech(ValueKind::Money, u"1234,56");
  stepAndReceive(*call, static_cast<int>(speech.size() / kFrame_samples) + 10);
  const auto heard = call->receivedAudio();
  const auto start = findAtFrame(heard, throughAlaw(speech));
  ASSERT_NE(start, std::string::npos) << "the speech is not in the RTP back to back";
  EXPECT_LE(start, 2 * kFrame_samples);  // from the next frame on
  EXPECT_TRUE(
      std::all_of(heard.begin(), heard.begin() + static_cast<long>(start), [](auto s) { return s == kAlawSilence; }));

  // One stream: a single SSRC, sequence numbers and timestamps without a gap.
  const auto packets = call->receivedPackets();
  for (std::size_t i = 1; i < packets.size(); ++i) {
    ASSERT_EQ(packets[i].ssrc, packets[0].ssrc);
    ASSERT_EQ(static_cast<std::uint16_t>(packets[i].sequence - packets[i - 1].sequence), 1) << i;
    ASSERT_EQ(packets[i].timestamp_samples - packets[i - 1].timestamp_samples, kFrame_samples) << i;
    ASSERT_EQ(packets[i].payloadType, 8);
  }

  EXPECT_EQ(board_->releaseLine(1), ResultCode::Ok);
  EXPECT_TRUE(call->waitClosedByPeer(5s));
  EXPECT_EQ(board_->lines()->line(1).state(), HookState::OnHook);
}

TEST_F(SipCall, TelephoneEventKeysAreReportedOnceAndHashStopsThePlay) {
  auto call = answeredCall();
  const std::u16string longNumber(300, u'9');
  const auto speechSize = throughAlaw(expectedSpeech(ValueKind::Number, longNumber)).size();
  ASSERT_EQ(board_->play(SpeechKind::Number, 1, longNumber, u"", u"#", 0), ResultCode::Ok);
  stepAndReceive(*call, 10);
  call->sendTelephoneEvent(5, 400);  // held long: still one key
  stepUntilDigits(1);
  step(20);
  EXPECT_EQ(digits(), (std::vector<std::pair<int, int>>{{1, 5}}));
  // The key's line in the trace names the call it came in, as the call's own lines do.
  const std::string tag = board_->callTagOf(1);
  EXPECT_TRUE(tag.starts_with("[") && tag.find(" 127.0.0.1:") != std::string::npos && tag.ends_with("/UDP]")) << tag;
  call->sendTelephoneEvent(11, 200);
  stepUntilDigits(2);
  EXPECT_EQ(digits(), (std::vector<std::pair<int, int>>{{1, 5}, {1, 11}}));
  // After the '#' (and the fade of the frame that cut it) only silence goes out.
  stepAndReceive(*call, 2);
  const auto heardAtHash = call->receivedAudio().size();
  ASSERT_LT(heardAtHash, speechSize) << "the speech ended before the '#'";
  stepAndReceive(*call, 20);
  const auto heard = call->receivedAudio();
  EXPECT_TRUE(std::all_of(heard.begin() + static_cast<long>(heardAtHash), heard.end(),
                          [](auto s) { return s == kAlawSilence; }));
}

TEST_F(SipCall, InBandKeysAreHeardAndRecordedOnTheRightChannel) {
  CallOptions noEvents;
  noEvents.offerTelephoneEvent = false;
  auto call = answeredCall(noEvents);
  EXPECT_FALSE(call->answerHasTelephoneEvent());
  call->sendInBandDigits("37", 100, 100);
  stepUntilDigits(2);
  step(5);
  EXPECT_EQ(digits(), (std::vector<std::pair<int, int>>{{1, 3}, {1, 7}}));
  EXPECT_EQ(board_->releaseLine(1), ResultCode::Ok);
  step(1);
  board_->flushRecordings();
  const Pcm right = readWav(board_->recordingPath(1), 1);
  EXPECT_TRUE(std::any_of(right.begin(), right.end(), [](auto s) { return s != 0; }));
}

TEST_F(SipCall, OnceItsRtpIsFoundRtpFromAnotherAddressIsDropped) {
  auto call = answeredCall();
  call->sendAudio(testsupport::keyTones("5"), false);
  stepUntilDigits(1);
  EXPECT_EQ(digits(), (std::vector<std::pair<int, int>>{{1, 5}}));
  call->sendRtpFromWrongAddress(testsupport::keyTones("7"));
  for (int i = 0; i < 40; ++i) step(1);
  EXPECT_EQ(digits(), (std::vector<std::pair<int, int>>{{1, 5}}));
}

TEST_F(SipCall, TheCallersByeEndsTheCallAndClosesTheRecording) {
  auto call = answeredCall();
  ASSERT_EQ(board_->play(SpeechKind::Number, 1, u"999999999999", u"", u"#", 0), ResultCode::Ok);
  stepAndReceive(*call, 10);
  call->hangUp();
  ASSERT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
  step(1);
  board_->flushRecordings();
  EXPECT_FALSE(readWav(board_->recordingPath(1), 0).empty());
  EXPECT_EQ(board_->releaseLine(1), ResultCode::LineAlreadyOnHook);
  // The port takes the next call.
  auto next = ringingCall();
  EXPECT_EQ(next->statuses(), (std::vector<int>{100, 180}));
}

TEST_F(SipCall, ACancelWhileRingingLeavesThePortIdle) {
  auto call = ringingCall();
  call->cancel();
  EXPECT_TRUE(call->waitForStatus(487, 5s));
  EXPECT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
  EXPECT_EQ(board_->answerLine(1, 0), ResultCode::LineFailure);
}

TEST_F(SipCall, ReleasingARingingPortRefusesTheCallBusy) {
  auto call = ringingCall();
  EXPECT_EQ(board_->releaseLine(1), ResultCode::Ok);
  EXPECT_TRUE(call->waitForStatus(486, 5s));
  EXPECT_EQ(board_->lines()->line(1).state(), HookState::OnHook);
}

TEST_F(SipCall, ACallThatSendsNoRtpIsEndedAfterTheTimeout) {
  auto call = answeredCall();
  step(2 * 50 + 10);  // past tempo_sem_rtp = 2 s of the media clock
  EXPECT_TRUE(call->waitClosedByPeer(5s));
  EXPECT_EQ(board_->lines()->line(1).state(), HookState::OnHook);
}

TEST_F(SipCall, WhatNoPortCanTakeIsTurnedAway) {
  struct Case {
    const char* what;
    std::string user;
    std::vector<std::string> codecs;
    int status;
  };
  auto busy = ringingCall();
  const Case cases[] = {
      {"unknown user", "ninguem", {"PCMA"}, 404},
      {"busy port", "porta1", {"PCMA"}, 486},
      {"no common codec", "porta2", {"G722"}, 488},
  };
  for (const auto& c : cases) {
    CallOptions options;
    options.codecs = c.codecs;
    auto call = agent_.call(uri(c.user), options);
    EXPECT_TRUE(call->waitForStatus(c.status, 5s)) << c.what;
  }
  EXPECT_EQ(board_->lines()->line(2).state(), HookState::OnHook);
  EXPECT_EQ(agent_.options(uri("porta1")), 200);
}

TEST_F(SipCall, PcmuIsChosenWhenItIsAllTheCallerOffers) {
  CallOptions pcmu;
  pcmu.codecs = {"PCMU"};
  auto call = answeredCall(pcmu);
  EXPECT_EQ(call->codec(), "PCMU");
  ASSERT_EQ(board_->play(SpeechKind::Time, 1, u"13:05", u"", u"#", 0), ResultCode::Ok);
  const Pcm speech = expectedSpeech(ValueKind::Time, u"13:05");
  stepAndReceive(*call, static_cast<int>(speech.size() / kFrame_samples) + 10);
  Pcm wanted;
  for (auto s : speech) wanted.push_back(ulaw_to_linear(linear_to_ulaw(s)));
  EXPECT_NE(findAtFrame(call->receivedAudio(), wanted), std::string::npos);
}

TEST_F(SipCall, ACallOverTcpIsAnsweredAndHearsTheBoard) {
  CallOptions tcp;
  tcp.transport = ktx::sip_test::Transport::Tcp;
  auto call = answeredCall(tcp);
  ASSERT_EQ(board_->play(SpeechKind::Cardinal, 1, u"21", u"", u"#", 0), ResultCode::Ok);
  const Pcm speech = expectedSpeech(ValueKind::Cardinal, u"21");
  stepAndReceive(*call, static_cast<int>(speech.size() / kFrame_samples) + 10);
  EXPECT_NE(findAtFrame(call->receivedAudio(), throughAlaw(speech)), std::string::npos);
  EXPECT_EQ(board_->releaseLine(1), ResultCode::Ok);
  EXPECT_TRUE(call->waitClosedByPeer(5s));
}

// SPDX-License-Identifier: BSD-3-Clause
// What a call agreed changing while it is up, and what real networks and PBXs do to it, with the
// in-process caller on loopback and the board's media clock stepped: RTP that comes from another
// port than the SDP names (latched onto, or dropped when latching is off), holds beyond the RTP
// timeout and their resume, a late offer answered in the ACK or not at all, and a re-INVITE that
// moves the media and changes the law with the board's stream running on unbroken.
#include "SipCallFixture.h"
#include "sip/media/RtpReceiver.h"

using ktx::sip_test::LateOffer;
using ktx::sip_test::ReceivedPacket;
using ktx::sip_test::Reoffer;
using ktx::sip_test::RtcpReport;

namespace {

// Every packet one stream: one SSRC, each sequence number one more, each timestamp a whole
// number of frames on (a hold sends nothing while the clock runs).
void expectOneUnbrokenStream(const std::vector<ReceivedPacket>& packets) {
  for (std::size_t i = 1; i < packets.size(); ++i) {
    ASSERT_EQ(packets[i].ssrc, packets[0].ssrc) << i;
    ASSERT_EQ(static_cast<std::uint16_t>(packets[i].sequence - packets[i - 1].sequence), 1) << i;
    const std::uint32_t step_samples = packets[i].timestamp_samples - packets[i - 1].timestamp_samples;
    ASSERT_TRUE(step_samples >= kFrame_samples && step_samples % kFrame_samples == 0) << i << ": " << step_samples;
  }
}

std::size_t countOnPort(const std::vector<ReceivedPacket>& packets, std::uint16_t port) {
  return static_cast<std::size_t>(
      std::count_if(packets.begin(), packets.end(), [&](const ReceivedPacket& p) { return p.localPort == port; }));
}

}  // namespace

class SipCallChanges : public SipCall {
 protected:
  // The caller's speech reaches the board (a key heard) and the board's reaches the caller.
  void expectAudioBothWays(ktx::sip_test::TestCall& call, char key, std::size_t keysBefore) {
    call.sendAudio(testsupport::keyTones(std::string(1, key)), false);
    stepUntilDigits(keysBefore + 1);
    ASSERT_EQ(digits().size(), keysBefore + 1);
    EXPECT_EQ(digits().back().second, key - '0');
    const auto heardBefore = call.receivedAudio().size();
    ASSERT_EQ(board_->play(SpeechKind::Cardinal, 1, u"21", u"", u"", 0), ResultCode::Ok);
    const Pcm speech = expectedSpeech(ValueKind::Cardinal, u"21");
    step(static_cast<int>(speech.size() / kFrame_samples) + 10);
    EXPECT_TRUE(eventually([&] {
      const auto heard = call.receivedAudio();
      const std::vector<std::int16_t> since(heard.begin() + static_cast<long>(std::min(heardBefore, heard.size())),
                                            heard.end());
      return findAtFrame(since, call.codec() == "PCMU" ? throughUlaw(speech) : throughAlaw(speech)) !=
             std::string::npos;
    })) << "the caller did not hear the board's speech";
  }
  static Pcm throughUlaw(const Pcm& pcm) {
    Pcm out;
    for (auto s : pcm) out.push_back(ulaw_to_linear(linear_to_ulaw(s)));
    return out;
  }
  // An answered call on port 2 that never sends: the RTP timeout's check ends it, passing
  // over port 1 as it does.
  std::unique_ptr<ktx::sip_test::TestCall> silentCallOnPort2() {
    auto silent = agent_.call(uri("porta2"));
    EXPECT_TRUE(silent->waitForStatus(180, 5s));
    EXPECT_TRUE(eventually([&] { return board_->lines()->line(2).state() == HookState::Ringing; }));
    EXPECT_EQ(board_->answerLine(2, 0), ResultCode::Ok);
    EXPECT_TRUE(silent->waitEstablished(5s));
    return silent;
  }
  std::string traceOnceItHas(const std::string& text) {
    std::string trace;
    eventually([&] { return (trace = traceText()).find(text) != std::string::npos; });
    return trace;
  }
};

TEST_F(SipCallChanges, RtpFromAnotherPortThanTheSdpNamesIsLatchedOntoBothWays) {
  CallOptions behindNat;
  behindNat.sdpPortOffset = 2;  // nobody listens where its SDP says
  auto call = answeredCall(behindNat);
  expectAudioBothWays(*call, '5', 0);
  EXPECT_NE(traceOnceItHas("como diz o SDP").find("o RTP vem de 127.0.0.1:"), std::string::npos);
}

TEST_F(SipCallChanges, RtpFromAThirdAddressIsLearntAfterItsProbation) {
  CallOptions multiHomed;
  multiHomed.rtpAddress = "127.0.0.2";  // neither the SDP's address nor the SIP's
  auto call = answeredCall(multiHomed);
  expectAudioBothWays(*call, '4', 0);
  EXPECT_NE(traceOnceItHas("pacotes em sequência").find("o RTP vem de 127.0.0.2:"), std::string::npos);
}

TEST_F(SipCallChanges, AStrangerOnTheCallersAddressWhoSendsFirstLosesTheLatchForGood) {
  auto call = answeredCall();
  // Another port of the caller's own address, with the call's SSRC and sequence numbers.
  call->sendRtpFromWrongAddress(testsupport::keyTones("7"));
  traceOnceItHas("pacotes em sequência");
  // The SDP's address takes the call at its first packet, both ways.
  call->sendAudio(testsupport::keyTones("5"), false);
  const auto heardFive = [&] {
    const auto d = digits();
    return std::any_of(d.begin(), d.end(), [](const auto& k) { return k.second == 5; });
  };
  ASSERT_TRUE(stepUntil(heardFive, 400));
  EXPECT_NE(traceOnceItHas("o endereço do SDP").find("o RTP vem de 127.0.0.1:"), std::string::npos);
  const auto keys = digits().size();
  call->sendRtpFromWrongAddress(testsupport::keyTones("8"));
  for (int i = 0; i < 60; ++i) step(1);
  EXPECT_EQ(digits().size(), keys) << "the stranger took the call back";
  expectAudioBothWays(*call, '9', keys);
}

class StrictRtp : public SipCallChanges {
 protected:
  std::string extraSipSettings() override { return "tempo_sem_rtp = 2\nrtp_simetrico = nao\n"; }
};

TEST_F(StrictRtp, RtpFromAnotherPortThanTheSdpNamesIsDroppedAndNothingGoesBackThere) {
  CallOptions behindNat;
  behindNat.sdpPortOffset = 2;
  auto call = answeredCall(behindNat);
  call->sendAudio(testsupport::keyTones("5"), false);
  for (int i = 0; i < 40; ++i) step(1);
  EXPECT_TRUE(digits().empty());
  EXPECT_TRUE(call->receivedPackets().empty());
}

TEST_F(StrictRtp, TheBoardsAudioSocketIsConnectedToTheSdpsAddressAtOnceAndBothWaysWork) {
  std::string why;
  if (!board::sip::RtpReceiver::open(why))
    GTEST_SKIP() << "libre reads each socket here, and the audio goes unconnected: " << why;
  auto call = answeredCall();
  stepAndReceive(*call, 5);  // before the caller sent anything: the SDP's address is the only one heard
  ASSERT_FALSE(call->receivedPackets().empty());
  const std::uint16_t port = call->receivedPackets().front().localPort;
  const auto sockets = connectedLoopbackSockets();
  EXPECT_EQ(
      std::count_if(sockets.begin(), sockets.end(), [&](const ConnectedSocket& s) { return s.remotePort == port; }), 1);
  expectAudioBothWays(*call, '4', 0);
}

TEST_F(SipCallChanges, AHoldOutlastsTheRtpTimeoutSendsNothingAndTheResumeBringsBothWaysBack) {
  struct Case {
    const char* hold;
    const char* answered;
  };
  const Case cases[] = {{"inactive", "inactive"}, {"sendonly", "recvonly"}, {"recvonly", "sendonly"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hold);
    auto call = answeredCall();
    stepAndReceive(*call, 5);
    Reoffer hold;
    hold.direction = c.hold;
    ASSERT_TRUE(call->reinvite(hold));
    EXPECT_EQ(call->answerDirection(), c.answered);
    auto silent = silentCallOnPort2();
    ASSERT_EQ(board_->play(SpeechKind::Number, 1, std::u16string(40, u'9'), u"", u"", 0), ResultCode::Ok);
    constexpr int kHold_frames = 3 * 50;  // past tempo_sem_rtp = 2 s
    step(kHold_frames);
    ASSERT_TRUE(silent->waitClosedByPeer(5s));
    ASSERT_EQ(board_->lines()->line(1).state(), HookState::OffHook) << "the hold was taken for a vanished call";
    ASSERT_TRUE(call->reinvite(Reoffer{}));
    EXPECT_EQ(call->answerDirection(), "sendrecv");
    expectAudioBothWays(*call, '7', digits().size());
    const auto packets = call->receivedPackets();
    expectOneUnbrokenStream(packets);
    // Nothing went out on hold, unless the caller still listened: its stream jumps by the hold.
    const bool jumped = std::adjacent_find(packets.begin(), packets.end(), [&](const auto& a, const auto& b) {
                          return b.timestamp_samples - a.timestamp_samples >= kHold_frames * kFrame_samples;
                        }) != packets.end();
    EXPECT_EQ(jumped, std::string(c.answered) != "sendonly");
    EXPECT_EQ(board_->releaseLine(1), ResultCode::Ok);
    EXPECT_TRUE(call->waitClosedByPeer(5s));
  }
  const auto trace = traceOnceItHas("retomada da espera");
  EXPECT_NE(trace.find("em espera (inactive)"), std::string::npos);
  EXPECT_NE(trace.find("em espera (recvonly)"), std::string::npos);
}

TEST_F(SipCallChanges, ALateOfferRingsAndTheAnswerInTheAckChoosesTheCodec) {
  CallOptions late;
  late.lateOffer = LateOffer::AnswerInAck;
  late.codecs = {"PCMU"};
  auto call = answeredCall(late);
  EXPECT_EQ(call->codec(), "PCMU");
  expectAudioBothWays(*call, '3', 0);
  EXPECT_NE(traceOnceItHas("a resposta no ACK escolheu PCMU").find("atendida (oferta da placa no 200 OK"),
            std::string::npos);
}

TEST_F(SipCallChanges, ALateOfferWhoseAckBringsNoUsableAnswerEndsWithBye) {
  struct Case {
    const char* what;
    LateOffer late;
    std::vector<std::string> codecs;
    const char* why;
  };
  const Case cases[] = {
      {"no answer", LateOffer::AckWithoutAnswer, {"PCMA"}, "o ACK não trouxe uma resposta SDP"},
      {"no common codec", LateOffer::AnswerInAck, {"G722"}, "não aceitou nenhum codec"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CallOptions late;
    late.lateOffer = c.late;
    late.codecs = c.codecs;
    auto call = ringingCall(late);
    ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
    EXPECT_TRUE(call->waitClosedByPeer(5s));
    EXPECT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
    traceOnceItHas(c.why);
    EXPECT_NE(traceText().find(c.why), std::string::npos);
  }
}

TEST_F(SipCallChanges, AReinviteMovesTheMediaAndChangesTheLawWithTheStreamUnbroken) {
  auto call = answeredCall();
  ASSERT_EQ(call->codec(), "PCMA");
  stepAndReceive(*call, 10);
  const auto first = call->receivedPackets();
  ASSERT_FALSE(first.empty());
  const std::uint16_t firstPort = first.front().localPort;

  Reoffer moved;
  moved.codecs = {"PCMU"};
  moved.moveMedia = true;
  ASSERT_TRUE(call->reinvite(moved));
  EXPECT_EQ(call->codec(), "PCMU");
  stepAndReceive(*call, 20);
  const auto packets = call->receivedPackets();
  expectOneUnbrokenStream(packets);
  // Past the switch, every packet goes to the new port in the new law.
  const auto switched =
      std::find_if(packets.begin(), packets.end(), [&](const ReceivedPacket& p) { return p.localPort != firstPort; });
  ASSERT_NE(switched, packets.end()) << "nothing reached the new port";
  EXPECT_TRUE(std::all_of(switched, packets.end(),
                          [&](const ReceivedPacket& p) { return p.localPort != firstPort && p.payloadType == 0; }));
  EXPECT_TRUE(std::all_of(packets.begin(), switched, [](const ReceivedPacket& p) { return p.payloadType == 8; }));
  EXPECT_GE(countOnPort(packets, switched->localPort), 15u);
  // The caller's own RTP now comes from the new port, and is heard.
  expectAudioBothWays(*call, '9', 0);
}

TEST_F(SipCallChanges, AMoveWhileTheOldStreamStillRunsNeverGoesBackToTheOldPlace) {
  auto call = answeredCall();
  call->sendAudio(testsupport::keyTones("1"), false);
  stepUntilDigits(1);
  ASSERT_EQ(digits().size(), 1u);
  stepAndReceive(*call, 5);
  const std::uint16_t firstPort = call->receivedPackets().front().localPort;

  Reoffer moved;
  moved.moveMedia = true;
  moved.oldStreamGoesOn = true;
  ASSERT_TRUE(call->reinvite(moved));
  // Half a second more from the old place: not heard, and nothing goes back there.
  call->sendAudio(testsupport::keyTones("7"), false);
  stepAndReceive(*call, 25);
  EXPECT_EQ(digits().size(), 1u) << "the old place's stream was taken after the move";
  const auto packets = call->receivedPackets();
  const auto firstNew =
      std::find_if(packets.begin(), packets.end(), [&](const ReceivedPacket& p) { return p.localPort != firstPort; });
  ASSERT_NE(firstNew, packets.end());
  EXPECT_TRUE(std::all_of(firstNew, packets.end(), [&](const ReceivedPacket& p) { return p.localPort != firstPort; }));
  call->sendFromMovedPort();
  expectAudioBothWays(*call, '9', 1);
  EXPECT_NE(traceText().find("o RTP de onde vinha não é mais aceito"), std::string::npos);
}

TEST_F(SipCallChanges, TheBoardSendsOnASocketConnectedToWhereTheCallersRtpComesFromAndConnectsAgainAfterAMove) {
  std::string why;
  if (!board::sip::RtpReceiver::open(why))
    GTEST_SKIP() << "libre reads each socket here, and the audio goes unconnected: " << why;
  auto call = answeredCall();
  expectAudioBothWays(*call, '1', 0);
  const std::uint16_t firstPort = call->receivedPackets().front().localPort;
  const auto connectedTo = [](std::uint16_t port) {
    const auto sockets = connectedLoopbackSockets();
    return std::count_if(sockets.begin(), sockets.end(),
                         [&](const ConnectedSocket& s) { return s.remotePort == port; });
  };
  EXPECT_EQ(connectedTo(firstPort), 1) << "the board's audio socket is not connected to the caller's RTP";
  Reoffer moved;
  moved.moveMedia = true;
  ASSERT_TRUE(call->reinvite(moved));
  // Heard from the new port, through the latch that moved, and heard back there.
  expectAudioBothWays(*call, '2', 1);
  const std::uint16_t newPort = call->receivedPackets().back().localPort;
  ASSERT_NE(newPort, firstPort);
  EXPECT_EQ(connectedTo(newPort), 1) << "not connected again after the move";
  EXPECT_EQ(connectedTo(firstPort), 0);
}

TEST_F(SipCallChanges, TheBoardsRtcpReportsCountWhatItSentAndWhatItHeardOfTheCaller) {
  CallOptions withRtcp;
  withRtcp.rtcp = true;
  auto call = answeredCall(withRtcp);
  const auto session = board_->lines()->line(1).session();
  ASSERT_TRUE(session);
  const auto ofTheCaller = [&](const RtcpReport& report) {
    return std::find_if(report.blocks.begin(), report.blocks.end(),
                        [&](const RtcpReport::Block& b) { return b.ssrc == call->ssrc(); });
  };
  // Its reports come every 5 s of real time: both sides talk a second at a time till one has
  // what each sent.
  const Pcm second(board::kSampleRate_hz, 0);
  const auto counted = [&] {
    const auto reports = call->rtcpReports();
    return std::any_of(reports.begin(), reports.end(), [&](const RtcpReport& r) {
      return r.fromSender && r.packetsSent > 0 && ofTheCaller(r) != r.blocks.end();
    });
  };
  for (int i = 0; i < 15 && !counted(); ++i) {
    call->sendAudio(second);
    stepAndReceive(*call, static_cast<int>(second.size() / kFrame_samples));
  }
  const auto reports = call->rtcpReports();
  const auto report = std::find_if(reports.rbegin(), reports.rend(), [](const RtcpReport& r) { return r.fromSender; });
  ASSERT_NE(report, reports.rend()) << "no sender report came from the board";
  EXPECT_GT(report->packetsSent, 0u) << "the sender report says nothing was sent";
  EXPECT_LE(report->packetsSent, session->framesSent());
  EXPECT_EQ(report->octetsSent, report->packetsSent * kFrame_samples);
  const auto block = ofTheCaller(*report);
  ASSERT_NE(block, report->blocks.end()) << "the report says nothing of the caller's RTP";
  EXPECT_EQ(block->lost, 0);
}

TEST_F(SipCallChanges, TheBoardsRtcpReportsCountTheCallersLossesInEachInterval) {
  CallOptions lossy;
  lossy.rtcp = true;
  lossy.loseMultiplesOf = 4;  // a quarter of the sequence numbers, whatever cycle they are in
  auto call = answeredCall(lossy);
  const auto blocksOfTheCaller = [&] {
    std::vector<RtcpReport::Block> found;
    for (const RtcpReport& r : call->rtcpReports())
      for (const RtcpReport::Block& b : r.blocks)
        if (b.ssrc == call->ssrc()) found.push_back(b);
    return found;
  };
  // Two reports, 5 s of real time apart, while the caller talks a second at a time.
  const Pcm second(board::kSampleRate_hz, 0);
  for (int i = 0; i < 25 && blocksOfTheCaller().size() < 2; ++i) {
    call->sendAudio(second);
    stepAndReceive(*call, static_cast<int>(second.size() / kFrame_samples));
  }
  const auto blocks = blocksOfTheCaller();
  ASSERT_GE(blocks.size(), 2u) << "the board sent fewer than two reports on the caller";
  const RtcpReport::Block& before = blocks[blocks.size() - 2];
  const RtcpReport::Block& last = blocks.back();
  ASSERT_GT(last.highestSequence, before.highestSequence);
  // Between the two: the multiples of 4 after the first report's highest, up to the second's.
  const auto lostBetween = static_cast<std::int32_t>(last.highestSequence / 4 - before.highestSequence / 4);
  EXPECT_EQ(last.lost - before.lost, lostBetween);
  EXPECT_EQ(last.fractionLost,
            (static_cast<std::uint32_t>(lostBetween) << 8) / (last.highestSequence - before.highestSequence));
}

TEST_F(SipCallChanges, RtcpAloneKeepsACallAlivePastTheRtpTimeout) {
  CallOptions withRtcp;
  withRtcp.rtcp = true;
  auto call = answeredCall(withRtcp);
  auto silent = silentCallOnPort2();
  for (int i = 0; i < 40 && board_->lines()->line(2).state() != HookState::OnHook; ++i) {
    step(25);
    call->sendRtcp();
    // The board's SIP thread has taken the RTCP up once it answers what was sent after it.
    ASSERT_EQ(agent_.options(uri("porta1")), 200);
  }
  EXPECT_TRUE(silent->waitClosedByPeer(5s));
  EXPECT_EQ(board_->lines()->line(1).state(), HookState::OffHook);
}

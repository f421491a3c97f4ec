// SPDX-License-Identifier: BSD-3-Clause
// The board's RTP as the caller gets it, sent either way the configuration allows: all of a
// media thread's packets of a tick in one io_uring submit, or one sendto each (also what the
// board falls back to where no ring can be had). Either way the caller hears the speech in one
// unbroken stream in order, and a hold sends nothing.
#include "SipCallFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sip/media/RtpReceiver.h"
#include "sip/media/RtpSendBatch.h"

using board::sip::RtpSendBatch;
using ktx::sip_test::ReceivedPacket;
using ktx::sip_test::Reoffer;

namespace {

struct SendWay {
  const char* value;  // rtp_io_uring
  bool batched;
};

std::ostream& operator<<(std::ostream& out, const SendWay& way) { return out << way.value; }

// In arrival order, each packet the next of one stream: sequence one on, timestamp one frame on.
void expectInOrderAndContinuous(const std::vector<ReceivedPacket>& packets) {
  for (std::size_t i = 1; i < packets.size(); ++i) {
    ASSERT_EQ(packets[i].ssrc, packets[0].ssrc) << i;
    ASSERT_EQ(static_cast<std::uint16_t>(packets[i].sequence - packets[i - 1].sequence), 1) << i;
    ASSERT_EQ(packets[i].timestamp_samples - packets[i - 1].timestamp_samples, kFrame_samples) << i;
  }
}

}  // namespace

class RtpSend : public SipCall, public ::testing::WithParamInterface<SendWay> {
 protected:
  std::string extraSipSettings() override { return std::string("rtp_io_uring = ") + GetParam().value + "\n"; }

  // Whether this board's packets go through a ring: asked for, and one could be had here.
  bool batches() {
    std::string why;
    return GetParam().batched && RtpSendBatch::ringsAvailable(why);
  }
};

TEST_P(RtpSend, TheCallerHearsTheSpeechInOneStreamInOrderAndTheWayChosenCarriesIt) {
  const auto before = RtpSendBatch::counts();
  auto call = answeredCall();
  ASSERT_EQ(board_->play(SpeechKind::Cardinal, 1, u"21", u"", u"", 0), ResultCode::Ok);
  const Pcm speech = expectedSpeech(ValueKind::Cardinal, u"21");
  stepAndReceive(*call, static_cast<int>(speech.size() / kFrame_samples) + 10);
  const auto packets = call->receivedPackets();
  ASSERT_GT(packets.size(), speech.size() / kFrame_samples);
  expectInOrderAndContinuous(packets);
  EXPECT_NE(findAtFrame(call->receivedAudio(), throughAlaw(speech)), std::string::npos);

  const auto after = RtpSendBatch::counts();
  if (batches()) {
    EXPECT_GE(after.sent - before.sent, packets.size());
    EXPECT_EQ(after.registered - before.registered, 1u) << "the call's socket was not taken into the ring's table";
  } else {
    EXPECT_EQ(after.sent, before.sent) << "a packet went through a ring";
  }
  EXPECT_EQ(after.failed, before.failed);
  EXPECT_EQ(after.dropped, before.dropped);
  if (GetParam().batched && !batches()) {
    EXPECT_NE(traceText().find("io_uring indisponível"), std::string::npos) << "the fallback was not told";
  }
}

TEST_P(RtpSend, AHoldSendsNothingAndTheResumeRunsTheStreamOnWhereTheClockIs) {
  auto call = answeredCall();
  stepAndReceive(*call, 5);
  Reoffer hold;
  hold.direction = "inactive";
  ASSERT_TRUE(call->reinvite(hold));
  const auto beforeHold = call->receivedPackets().size();
  constexpr int kHold_frames = 25;
  step(kHold_frames);
  // What was sent before the hold was taken up has come by now; the hold's frames never do.
  const auto sent = RtpSendBatch::counts().sent;
  step(1);
  EXPECT_EQ(RtpSendBatch::counts().sent, sent) << "a packet went out on hold";
  ASSERT_TRUE(call->reinvite(Reoffer{}));
  step(5);
  // The resume is taken up by the first of these frames, or by the next.
  ASSERT_TRUE(eventually([&] { return call->receivedPackets().size() >= beforeHold + 4; }));
  const auto packets = call->receivedPackets();
  // Sequence numbers run on; the timestamp jumps by the frames held.
  std::size_t jumps = 0;
  for (std::size_t i = 1; i < packets.size(); ++i) {
    ASSERT_EQ(static_cast<std::uint16_t>(packets[i].sequence - packets[i - 1].sequence), 1) << i;
    const std::uint32_t step_samples = packets[i].timestamp_samples - packets[i - 1].timestamp_samples;
    if (step_samples != kFrame_samples) {
      ++jumps;
      EXPECT_GE(step_samples, kHold_frames * kFrame_samples) << i;
    }
  }
  EXPECT_EQ(jumps, 1u) << "the hold shows as one jump of the timestamp";
}

TEST_P(RtpSend, TheCallsSocketsAreClosedWhenItEndsThoughTheRingHeldThem) {
  std::string why;
  if (!GetParam().batched || !board::sip::RtpReceiver::open(why))
    GTEST_SKIP() << "no socket of its own to send on where libre reads each socket " << why;
  auto call = answeredCall();
  call->sendAudio(testsupport::keyTones("1"), false);
  stepUntilDigits(1);
  stepAndReceive(*call, 5);
  const std::uint16_t callerPort = call->receivedPackets().back().localPort;
  const auto sockets = connectedLoopbackSockets();
  const auto ours = std::find_if(sockets.begin(), sockets.end(),
                                 [&](const ConnectedSocket& s) { return s.remotePort == callerPort; });
  ASSERT_NE(ours, sockets.end()) << "the board's audio socket is not connected to the caller";
  const std::uint16_t boardPort = ours->localPort;
  call->hangUp();
  ASSERT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
  // Once no socket holds the port, it can be bound again; the ring lets its entry go at a tick's end.
  const auto portFree = [&] {
    step(1);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(boardPort);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    ::close(probe);
    return bound;
  };
  EXPECT_TRUE(eventually(portFree)) << "a socket of the ended call still holds its RTP port";
}

INSTANTIATE_TEST_SUITE_P(Ways, RtpSend, ::testing::Values(SendWay{"sim", true}, SendWay{"nao", false}),
                         [](const auto& test) { return std::string(test.param.batched ? "IoUring" : "Sendto"); });

// SPDX-License-Identifier: BSD-3-Clause
// The board behind a PBX on another host: its ports register (over UDP, and over TLS with the
// PBX's certificate signed by a CA of the test's, and refused with another CA), and a
// phone behind a NAT router calls porta1's address of record through Kamailio, with rtpengine
// anchoring the media both ways: the call is answered, the caller presses a key and hears the
// speech, moves its media with a re-INVITE, presses a key and hears the speech there, and
// hangs up. Then a hold that outlasts
// the RTP timeout, and a call whose INVITE has no SDP.
#include "PbxFixture.h"

using namespace ktx::net_test;

namespace {

struct Registration {
  const char* name;
  bool tls;
};

void PrintTo(const Registration& registration, std::ostream* out) { *out << registration.name; }

}  // namespace

class BoardBehindThePbx : public PbxFixture, public testing::WithParamInterface<Registration> {
 protected:
  std::string extraSipSettings() override { return "tempo_sem_rtp = 5\n" + registrationSettings(GetParam().tls); }
};

TEST_P(BoardBehindThePbx, RegistersAndACallThroughRtpengineMovesItsMediaAndKeepsAudioAndKeys) {
  ASSERT_TRUE(board_->driverEnabled());
  EXPECT_EQ(traceLinesWith("registro: porta1 registrado em " + registrar(GetParam().tls)), 1u) << traceText();
  auto sipp = callThroughThePbx("uac-reinvite.xml");
  ASSERT_TRUE(sipp->ready()) << sipp->report();
  ASSERT_TRUE(answerWhenItRings()) << sipp->report() << kamailio_->log();
  ASSERT_TRUE(waitForKey(1)) << sipp->report() << rtpengine_->log();
  const Pcm speech = speakAndWait();
  ASSERT_TRUE(waitForKey(2)) << "no key after the media moved" << sipp->report() << rtpengine_->log();
  // Heard again on the port the caller moved to, and echoed from there.
  const Pcm speechAfterTheMove = speakAndWait(u"98,76");
  EXPECT_EQ(sipp->waitExit(15s), 0) << sipp->report();
  ASSERT_TRUE(waitOnHook());
  EXPECT_EQ(traceLinesWith("] tecla 1"), 1u) << traceText();
  EXPECT_EQ(traceLinesWith("] tecla 2"), 1u) << traceText();
  EXPECT_EQ(traceLinesWith("] terminada: o chamador desligou"), 1u) << traceText();
  // Both ends saw only rtpengine's address for the media.
  const std::string said = sipp->report();
  EXPECT_NE(said.find(std::string("c=IN IP4 ") + Addresses::kPbx), std::string::npos) << said;
  EXPECT_EQ(said.find(std::string("c=IN IP4 ") + Addresses::kBoard), std::string::npos) << said;
  const auto [sent, heard] = recordingHalves();
  EXPECT_TRUE(holds(sent, speech)) << "the board's half lacks its speech";
  EXPECT_TRUE(holds(heard, throughAlaw(speech))) << "the caller did not hear the speech";
  EXPECT_TRUE(holds(heard, throughAlaw(speechAfterTheMove))) << "the caller did not hear the speech after the move";
}

INSTANTIATE_TEST_SUITE_P(Transports, BoardBehindThePbx,
                         testing::Values(Registration{"Udp", false}, Registration{"Tls", true}),
                         [](const testing::TestParamInfo<Registration>& which) {
                           return std::string(which.param.name);
                         });

// Over TLS the PBX's certificate is checked against tls_ca: a CA that did not sign it (another
// the test made) fails the start, saying why.
class RegisteredOverTlsAtThePbx : public PbxFixture {
 protected:
  std::string extraSipSettings() override { return "tempo_sem_rtp = 5\n" + registrationSettings(true, trusted_); }
  std::filesystem::path trusted_;  // empty: the CA that signed the PBX's certificate
};

TEST_F(RegisteredOverTlsAtThePbx, ACaThatDidNotSignThePbxsCertificateFailsTheStartSayingWhy) {
  EXPECT_EQ(traceLinesWith("registro: porta1 registrado em " + registrar(true)), 1u) << traceText();
  trusted_ = board::sip::testing::TestCertificate::makeAuthorityIn(root_ / "outra-ca", "Outra CA de teste").certificate;
  ASSERT_FALSE(trusted_.empty());
  EXPECT_EQ(restartWith(configText()), ResultCode::LineFailure);
  const auto why = board_->describeError(board::driver::toInt(ResultCode::LineFailure));
  EXPECT_NE(why.find("o registro de porta1 em " + registrar(true) +
                     " falhou: o certificado do registrador não foi aceito: foi assinado por quem tls_ca (ou o "
                     "sistema) não conhece"),
            std::string::npos)
      << why << kamailio_->log();
}

class CallThroughThePbx : public PbxFixture {
 protected:
  // Shorter than the hold, so that a hold that ran the RTP timeout would end the call.
  std::string extraSipSettings() override { return "tempo_sem_rtp = 3\n" + registrationSettings(false); }
};

// The scenario holds for 8 s against a 3 s RTP timeout rather than for a minute: the timeout
// not running while on hold is what a long hold needs. The caller echoes nothing, so that
// only its keys are RTP the board gets; the phone's host counts what the board sent it.
TEST_F(CallThroughThePbx, AHoldThatOutlastsTheRtpTimeoutKeepsTheCallSilentAndResumeBringsTheKeysBack) {
  network().countPackets(Host::Phone, "rtp_da_placa",
                         "ip saddr " + std::string(Addresses::kPbx) + " udp sport 40000-40999");
  constexpr int kHold_s = 8;
  auto sipp = callThroughThePbx("uac-hold.xml", false);
  ASSERT_TRUE(sipp->ready()) << sipp->report();
  ASSERT_TRUE(answerWhenItRings()) << sipp->report() << kamailio_->log();
  const auto answered = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitForKey(1)) << sipp->report();
  ASSERT_TRUE(waitForKey(2, 20s)) << "no key after the resume" << sipp->report() << traceText();
  EXPECT_EQ(sipp->waitExit(15s), 0) << sipp->report();
  ASSERT_TRUE(waitOnHook());
  const auto call_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - answered).count();
  EXPECT_EQ(traceLinesWith("] terminada: o chamador desligou"), 1u) << traceText();
  // 50 packets a second while the call is not on hold; a board that sent on hold would add 400.
  const auto sent = network().packetsCounted(Host::Phone, "rtp_da_placa");
  EXPECT_GT(sent, 0u) << "the phone's host counted nothing";
  EXPECT_LT(static_cast<double>(sent), 50 * (call_s - kHold_s + 2)) << "RTP went on during the hold";
}

TEST_F(CallThroughThePbx, ALateOfferRingsIsAnsweredWithTheBoardsOfferAndCarriesAudioAndKeys) {
  auto sipp = callThroughThePbx("uac-late-offer.xml");
  ASSERT_TRUE(sipp->ready()) << sipp->report();
  ASSERT_TRUE(answerWhenItRings()) << sipp->report() << kamailio_->log();
  ASSERT_TRUE(waitForKey(1)) << sipp->report();
  const Pcm speech = speakAndWait();
  EXPECT_TRUE(waitForKey(2)) << sipp->report();
  EXPECT_EQ(sipp->waitExit(15s), 0) << sipp->report();
  ASSERT_TRUE(waitOnHook());
  const auto [sent, heard] = recordingHalves();
  EXPECT_TRUE(holds(heard, throughAlaw(speech))) << "the caller did not hear the speech";
}

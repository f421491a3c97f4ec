// SPDX-License-Identifier: BSD-3-Clause
// Calls over SIP on TLS with SRTP audio, the board holding SRTP obligatory: the caller's
// decrypted audio is the board's speech sample for sample, its encrypted keys reach the board,
// and an offer without keys is refused. The board presents its certificate with the chain that
// follows it in its file.
#include <fstream>

#include "SipCallFixture.h"
#include "TestCertificate.h"

using ktx::sip_test::Transport;

class SecureSipCall : public SipCall {
 protected:
  std::string extraSipSettings() override {
    tlsPort_ = freeLoopbackPort();
    const auto made = TestCertificate::makeIn(root_ / "tls");
    const auto issuer = TestCertificate::makeIn(root_ / "tls-issuer");
    EXPECT_FALSE(made.certificate.empty() || issuer.certificate.empty())
        << "openssl could not make the test certificates";
    // A stand-in for the issuer's certificate, after the board's own as a CA's file has it.
    std::ifstream chain(issuer.certificate);
    std::ofstream(made.certificate, std::ios::app) << chain.rdbuf();
    return "tls_porta = " + std::to_string(tlsPort_) + "\ntls_certificado = " + made.certificate.string() +
           "\ntls_chave = " + made.key.string() + "\nsrtp = obrigatorio\n";
  }
  std::string uriFor(const std::string& user, const CallOptions& options) override {
    if (options.transport != Transport::Tls) return uri(user);
    return "sip:" + user + "@127.0.0.1:" + std::to_string(tlsPort_);
  }
  static CallOptions overTlsWithSrtp() {
    CallOptions options;
    options.transport = Transport::Tls;
    options.srtp = true;
    return options;
  }

  int tlsPort_ = 0;
};

TEST_F(SecureSipCall, OverTlsTheSrtpAudioDecryptsToTheSpeechAndTheKeysArrive) {
  auto call = answeredCall(overTlsWithSrtp());
  ASSERT_EQ(call->codec(), "PCMA");
  ASSERT_EQ(board_->play(SpeechKind::Currency, 1, u"1234,56", u"", u"", 0), ResultCode::Ok);
  const Pcm speech = expectedSpeech(ValueKind::Money, u"1234,56");
  stepAndReceive(*call, static_cast<int>(speech.size() / kFrame_samples) + 10);
  EXPECT_NE(findAtFrame(call->receivedAudio(), throughAlaw(speech)), std::string::npos)
      << "the decrypted audio is not the speech";
  call->sendTelephoneEvent(7, 200);
  stepUntilDigits(1);
  EXPECT_EQ(digits(), (std::vector<std::pair<int, int>>{{1, 7}}));
}

TEST_F(SecureSipCall, AnOfferWithoutKeysIsRefusedWhenSrtpIsObligatory) {
  for (const auto transport : {Transport::Udp, Transport::Tls}) {
    CallOptions plain;
    plain.transport = transport;
    auto call = agent_.call(uriFor("porta1", plain), plain);
    EXPECT_TRUE(call->waitForStatus(488, 5s));
  }
  EXPECT_EQ(board_->lines()->line(1).state(), HookState::OnHook);
}

TEST_F(SecureSipCall, TheCertificateGoesOutWithItsChain) {
  const std::string command = "timeout 10 openssl s_client -connect 127.0.0.1:" + std::to_string(tlsPort_) +
                              " -showcerts </dev/null 2>/dev/null | grep -c 'BEGIN CERTIFICATE' >" +
                              (root_ / "chain.txt").string();
  (void)std::system(command.c_str());
  std::ifstream count(root_ / "chain.txt");
  int certificates = 0;
  count >> certificates;
  EXPECT_EQ(certificates, 2);
}

TEST_F(SecureSipCall, AReinviteWithANewKeyIsHeardWithItAndAnsweredWithANewKeyOfTheBoards) {
  auto call = answeredCall(overTlsWithSrtp());
  stepAndReceive(*call, 5);
  ktx::sip_test::Reoffer rekeyed;
  rekeyed.newSrtpKey = true;
  ASSERT_TRUE(call->reinvite(rekeyed));
  // Decrypted with the answer's key, or not at all.
  ASSERT_EQ(board_->play(SpeechKind::Cardinal, 1, u"21", u"", u"", 0), ResultCode::Ok);
  const Pcm speech = expectedSpeech(ValueKind::Cardinal, u"21");
  stepAndReceive(*call, static_cast<int>(speech.size() / kFrame_samples) + 10);
  EXPECT_NE(findAtFrame(call->receivedAudio(), throughAlaw(speech)), std::string::npos);
  call->sendTelephoneEvent(4, 200);  // under the caller's new key
  stepUntilDigits(1);
  EXPECT_EQ(digits(), (std::vector<std::pair<int, int>>{{1, 4}}));
}

TEST_F(SecureSipCall, PacketsUnderAnotherKeyAreCountedAndTheSilenceEndSaysWhy) {
  auto options = overTlsWithSrtp();
  options.srtpWrongKey = true;
  auto call = answeredCall(options);
  call->sendAudio(std::vector<std::int16_t>(50 * kFrame_samples, 0), false);
  auto traced = [&](const std::string& part) {
    return eventually([&] { return traceText().find(part) != std::string::npos; });
  };
  EXPECT_TRUE(traced(" pacotes SRTP rejeitados: chave diferente?"));
  step(30 * 50 + 10);  // past tempo_sem_rtp's 30 s of the media clock
  EXPECT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
  EXPECT_TRUE(traced("terminada: nenhum RTP válido chegou em 30 s (50 pacotes SRTP rejeitados: chave diferente?)"));
}

// SPDX-License-Identifier: BSD-3-Clause
// Who may take the board's ports, against a started board on a stepped clock: a call nobody
// answers ends after tempo_de_toque with 480 as a CANCEL would end it; sources outside
// `permitir` get 403; digest authentication of incoming calls; SDES keys used only over TLS.
#include <fstream>

#include "SipCallFixture.h"
#include "TestCertificate.h"

using ktx::sip_test::Transport;

namespace {

// The board restarted with other [sip] settings, the line's port and TLS port picked anew.
class ScreenedCall : public SipCall {
 protected:
  std::string extraSipSettings() override {
    tlsPort_ = freeLoopbackPort();
    if (certificate_.certificate.empty()) certificate_ = TestCertificate::makeIn(root_ / "tls");
    return "tempo_sem_rtp = 2\ntls_porta = " + std::to_string(tlsPort_) +
           "\ntls_certificado = " + certificate_.certificate.string() + "\ntls_chave = " + certificate_.key.string() +
           "\n" + extra_;
  }
  std::string uriFor(const std::string& user, const CallOptions& options) override {
    if (options.transport != Transport::Tls) return uri(user);
    return "sip:" + user + "@127.0.0.1:" + std::to_string(tlsPort_);
  }
  void restartWith(const std::string& extra) {
    ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
    extra_ = extra;
    writeConfig(configText());
    ASSERT_EQ(board_->startDriver(), ResultCode::Ok);
  }
  bool traceHas(const std::string& text, std::size_t after = 0) {
    return eventually([&] { return traceText().find(text, after) != std::string::npos; });
  }
  bool refusalTraced(const std::string& text) {
    return eventually([&] { return refusalsText().find(text) != std::string::npos; });
  }
  // Ends what port 1 has and waits until it is free.
  void freePort1() {
    (void)board_->releaseLine(1);
    ASSERT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
  }

  std::string extra_;
  TestCertificate certificate_;
  int tlsPort_ = 0;
};

}  // namespace

TEST_F(ScreenedCall, ACallNobodyAnswersIsRefusedWith480AfterTheRingTimeAndThePortIsFreeAgain) {
  restartWith("tempo_de_toque = 5\n");
  auto call = ringingCall();
  step(5 * 50);  // five seconds of ringing on the media clock
  EXPECT_TRUE(call->waitForStatus(480, 5s));
  EXPECT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
  const auto rang = rings();
  step(500);
  EXPECT_EQ(rings(), rang) << "the port still rings";
  EXPECT_EQ(board_->answerLine(1, 0), ResultCode::LineFailure);
  EXPECT_TRUE(traceHas("terminada: ninguém atendeu em 5 s (480 ao chamador)"));
  auto next = ringingCall();
  EXPECT_EQ(next->statuses(), (std::vector<int>{100, 180}));
}

TEST_F(ScreenedCall, OnlyTheSourcesInPermitirAreServed) {
  const struct {
    const char* allowed;
    int status;
  } cases[] = {
      {"10.0.0.0/8, 2001:db8::/32", 403},
      {"127.0.0.1", 180},
      {"::1, 127.0.0.0/8", 180},
  };
  for (const auto& c : cases) {
    restartWith(std::string("permitir = ") + c.allowed + "\n");
    auto call = agent_.call(uri("porta1"));
    EXPECT_TRUE(call->waitForStatus(c.status, 5s)) << c.allowed;
    EXPECT_EQ(agent_.options(uri("porta1")), c.status == 403 ? 403 : 200) << c.allowed;
    call.reset();
    freePort1();
  }
  EXPECT_TRUE(refusalTraced("recusada: 403 Forbidden (a origem não está entre as permitidas)"));
}

TEST_F(ScreenedCall, IncomingCallsMustPassDigestAuthentication) {
  restartWith("usuario_entrada = pbx\nsenha_entrada = s3gr3do-da-entrada\n");
  const struct {
    const char* what;
    const char* user;
    const char* password;
    int status;
  } cases[] = {
      {"no credentials", "", "", 401},
      {"the wrong password", "pbx", "outra", 403},
      {"another user", "ramal", "s3gr3do-da-entrada", 403},
      {"the right ones", "pbx", "s3gr3do-da-entrada", 180},
  };
  for (const auto& c : cases) {
    CallOptions options;
    options.authUser = c.user;
    options.authPassword = c.password;
    auto call = agent_.call(uri("porta1"), options);
    EXPECT_TRUE(call->waitForStatus(c.status, 5s)) << c.what;
    const auto ringing = [&] { return board_->lines()->line(1).state() == HookState::Ringing; };
    if (c.status == 180)
      EXPECT_TRUE(eventually(ringing)) << c.what;
    else
      EXPECT_FALSE(ringing()) << c.what;
    call.reset();
    freePort1();
  }
  EXPECT_TRUE(refusalTraced("recusada: 403 Forbidden (a autenticação falhou)"));
  EXPECT_EQ(traceText().find("s3gr3do"), std::string::npos);
}

TEST_F(ScreenedCall, SdesKeysAreUsedOnlyOverTls) {
  enum Outcome { Srtp, Plain, Refused };
  const struct {
    const char* settings;
    Transport transport;
    bool plainAllowed;  // RTP/AVP with a key rather than RTP/SAVP
    Outcome outcome;
  } cases[] = {
      {"srtp = obrigatorio\n", Transport::Tls, false, Srtp},
      {"srtp = obrigatorio\n", Transport::Tls, true, Srtp},
      {"srtp = obrigatorio\n", Transport::Udp, false, Refused},
      {"srtp = obrigatorio\n", Transport::Tcp, true, Refused},
      {"srtp = opcional\n", Transport::Tls, false, Srtp},
      {"srtp = opcional\n", Transport::Tls, true, Srtp},
      {"srtp = opcional\n", Transport::Udp, false, Refused},
      {"srtp = opcional\n", Transport::Udp, true, Plain},
      {"srtp = opcional\n", Transport::Tcp, false, Refused},
      {"srtp = opcional\n", Transport::Tcp, true, Plain},
      {"srtp = desligado\n", Transport::Tls, true, Plain},
      {"srtp = desligado\n", Transport::Udp, false, Refused},
      {"srtp = obrigatorio\nsrtp_sem_tls = sim\n", Transport::Udp, false, Srtp},
      {"srtp = opcional\nsrtp_sem_tls = sim\n", Transport::Tcp, true, Srtp},
  };
  std::string running;
  for (const auto& c : cases) {
    const std::string what = std::string(c.settings) + " transport " + std::to_string(static_cast<int>(c.transport)) +
                             (c.plainAllowed ? " RTP/AVP" : " RTP/SAVP");
    if (running != c.settings) {
      restartWith(c.settings);
      running = c.settings;
    }
    CallOptions options;
    options.transport = c.transport;
    options.srtp = true;
    options.plainAllowed = c.plainAllowed;
    const auto traced = traceText().size();
    auto call = agent_.call(uriFor("porta1", options), options);
    if (c.outcome == Refused) {
      EXPECT_TRUE(call->waitForStatus(488, 5s)) << what;
      continue;
    }
    ASSERT_TRUE(call->waitForStatus(180, 5s)) << what;
    ASSERT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::Ringing; })) << what;
    ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok) << what;
    EXPECT_TRUE(call->waitEstablished(5s)) << what;
    EXPECT_TRUE(traceHas(
        c.outcome == Srtp ? "atendida (PCMA, SRTP AES_CM_128_HMAC_SHA1_80)" : "atendida (PCMA, áudio aberto)", traced))
        << what;
    freePort1();
  }
  EXPECT_TRUE(refusalTraced("recusada: 488 Not Acceptable Here (chaves SRTP (SDES) só são aceitas em SIP sobre TLS)"));
}

// SPDX-License-Identifier: BSD-3-Clause
// The board behind a registrar and proxy (Kamailio on loopback): its ports register with digest
// authentication, a call placed by sipp to a port's address of record through the proxy rings
// the board, is answered, hears the board's speech (sipp echoes it back) and sends keys; a
// wrong password fails the start saying so; a stop removes the bindings; and the board's trace
// tells it all, one line each, with no password in it. Over TCP and over TLS (the registrar's
// certificate verified) it registers and takes calls as over UDP; a certificate that does not
// verify fails the start.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "KamailioProxy.h"
#include "SipCallFixture.h"
#include "TestCertificate.h"
#include "support/RawSockets.h"
#include "support/RealTimePacer.h"

using ktx::sip_test::KamailioProxy;
using ktx::sip_test::Transport;

namespace {

constexpr char kUser[] = "ktx";
constexpr char kPassword[] = "s3gredo-do-ramal";

// The lines of `text` that hold `part`, in order.
std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

}  // namespace

class RegisteredBoard : public SipBoardFixture {
 protected:
  void SetUp() override {
    if (!KamailioProxy::available() || !ktx::sip_test::onPath("sipp"))
      GTEST_SKIP() << "kamailio and sipp (Debian sip-tester) are needed";
    if (registrarTransport() == Transport::Tls) {
      certificatesFolder_.emplace("ktx-registrar-tls");
      certificates_ = certificatesFolder_->path();
      certificate_ = TestCertificate::makeIn(certificates_);
      ASSERT_FALSE(certificate_.certificate.empty()) << "openssl could not make the test certificate";
      trustedCa_ = certificate_.certificate;
    }
    kamailio_.emplace(kUser, kPassword,
                      ktx::sip_test::RegistrarSetup{registrarTransport(), certificate_.certificate.string(),
                                                    certificate_.key.string(), flowTimer_s()});
    ASSERT_TRUE(kamailio_->ready()) << kamailio_->log();
    SipBoardFixture::SetUp();
  }
  void TearDown() override {
    if (caller_.joinable()) caller_.join();
    if (kamailio_) SipBoardFixture::TearDown();
    certificatesFolder_.reset();
  }
  virtual Transport registrarTransport() const { return Transport::Udp; }
  virtual int flowTimer_s() const { return 0; }
  std::string extraSipSettings() override {
    std::string settings = registrarSettings(kPassword);
    // The same certificate for the board's TLS port, which the proxy calls, and as the CA the
    // registrar's is checked against.
    if (registrarTransport() == Transport::Tls)
      settings += "tls_porta = " + std::to_string(freeLoopbackPort()) +
                  "\ntls_certificado = " + certificate_.certificate.string() +
                  "\ntls_chave = " + certificate_.key.string() + "\ntls_ca = " + trustedCa_.string() + "\n";
    return settings;
  }
  std::string registrarSettings(const std::string& password) {
    return "registrador = " + kamailio_->uri() + "\nusuario_registro = " + kUser + "\nsenha = " + password + "\n";
  }

  // sipp calls porta1's address of record at the proxy, on a thread of its own.
  void callThroughTheProxy() {
    const std::string command =
        "timeout 30 sipp -sf " KTX_SIPP_SCENARIOS
        "/uac-proxied.xml -s porta1 -m 1 "
        "-i 127.0.0.1 -p " +
        std::to_string(freeLoopbackPort()) + " -mi 127.0.0.1 -mp " + std::to_string(testsupport::sippMediaPort()) +
        " -rtp_echo -timeout 20s -nostdin -trace_err " + "-error_file " + (root_ / "sipp-errors.log").string() +
        " 127.0.0.1:" + std::to_string(kamailio_->port()) + " >" + (root_ / "sipp.log").string() + " 2>&1";
    caller_ = std::thread([this, command] { status_ = std::system(command.c_str()); });
  }
  // What sipp said went wrong, for a failing test's message.
  std::string sippErrors() const {
    std::ifstream in(root_ / "sipp-errors.log");
    std::stringstream text;
    text << in.rdbuf();
    return "--- sipp ---\n" + text.str();
  }
  bool sippSucceeded() {
    if (caller_.joinable()) caller_.join();
    return WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
  }
  // Steps the media clock in real time, as the caller's echo comes back in real time, until
  // `done` or `timeout`.
  bool stepUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    testsupport::RealTimePacer pacer(std::chrono::milliseconds(board::kFrame_ms), [this] {
      step(1);
      return true;
    });
    return eventually(done, timeout);
  }

  // sipp calls port 1 through the proxy, hears the amount and presses 1 and 2.
  void answerTheProxysCallAndHearItsKeys() {
    callThroughTheProxy();
    ASSERT_TRUE(stepUntil([&] { return rings() > 0; }, 10s)) << sippErrors() << kamailio_->log();
    ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
    ASSERT_EQ(board_->play(SpeechKind::Currency, 1, u"1234,56", u"", u"", 0), ResultCode::Ok);
    EXPECT_TRUE(stepUntil([&] { return digits().size() >= 2; }, 15s));
    EXPECT_TRUE(sippSucceeded()) << sippErrors();
    EXPECT_EQ(digits(), (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}}));
  }

  std::optional<testsupport::TempFolder> certificatesFolder_;
  std::filesystem::path certificates_;
  TestCertificate certificate_;
  std::filesystem::path trustedCa_;
  std::optional<KamailioProxy> kamailio_;
  std::thread caller_;
  int status_ = -1;
};

TEST_F(RegisteredBoard, ACallThroughTheProxyRingsIsAnsweredHearsTheSpeechAndSendsKeys) {
  if (!testsupport::rawSocketsAllowed()) GTEST_SKIP() << testsupport::kNeedsRawSockets;
  ASSERT_NO_FATAL_FAILURE(answerTheProxysCallAndHearItsKeys());
  EXPECT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
  step(1);
  board_->flushRecordings();
  // What came back in is the board's own speech, echoed by the caller.
  const auto heard = readWav(board_->recordingPath(1), 1);
  const auto speech = throughAlaw(expectedSpeech(ValueKind::Money, u"1234,56"));
  EXPECT_NE(std::search(heard.begin(), heard.end(), speech.begin(), speech.end()), heard.end())
      << "the caller did not hear the speech";

  // Stopping removes the binding: the proxy no longer knows the port.
  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  ktx::sip_test::CallerAgent agent;
  auto after = agent.call("sip:porta1@127.0.0.1:" + std::to_string(kamailio_->port()));
  EXPECT_TRUE(after->waitForStatus(404, 5s)) << kamailio_->log();

  // The trace: a time-stamped line for each step, in order, and never the password.
  const std::string trace = traceText();
  const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} .+)");
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, stamped)) << line;
  const std::vector<std::string> expected = {
      "registro: porta1 registrado em " + kamailio_->uri(),
      "Inicia Kantorix: a placa iniciou",
      "/UDP] tocando: chamada de \"sipp\" <sip:sipp@127.0.0.1",
      "/UDP] atendida (PCMA, áudio aberto)",
      ", o endereço do SDP",
      "/UDP] tecla 1",
      "/UDP] tecla 2",
      "/UDP] terminada: o chamador desligou",
      "registro: porta1 deixa o registrador " + kamailio_->uri(),
      "Finaliza Kantorix: a placa parou",
  };
  std::size_t at = 0;
  for (const auto& part : expected) {
    const auto found = trace.find(part, at);
    ASSERT_NE(found, std::string::npos) << "'" << part << "' missing or out of order in\n" << trace;
    at = found;
  }
  EXPECT_EQ(linesWith(trace, "] tecla").size(), 2u) << trace;
  // Each of the call's lines names it by its Call-ID and source, the proxy here.
  EXPECT_EQ(linesWith(trace, "chamada: porta 1 [").size(), 6u) << trace;
  EXPECT_EQ(trace.find(kPassword), std::string::npos);
}

TEST_F(RegisteredBoard, AWrongPasswordFailsTheStartNamingTheRegistrarAndWhatItSaid) {
  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  const std::string wrong = "senha-errada-123";
  writeConfig(configText().replace(configText().find(registrarSettings(kPassword)), std::string::npos,
                                   registrarSettings(wrong)));
  EXPECT_EQ(board_->startDriver(), ResultCode::LineFailure);
  EXPECT_FALSE(board_->driverEnabled());
  const auto why = board_->describeError(board::driver::toInt(ResultCode::LineFailure));
  EXPECT_NE(why.find("o registrador " + kamailio_->uri() + " recusou o registro de porta1: 401"), std::string::npos)
      << why;
  EXPECT_NE(why.find("usuário ou senha recusados"), std::string::npos) << why;
  EXPECT_EQ(why.find(wrong), std::string::npos) << why;
  const std::string trace = traceText();
  EXPECT_FALSE(linesWith(trace, "a placa não iniciou").empty()) << trace;
  EXPECT_EQ(trace.find(wrong), std::string::npos);
  EXPECT_EQ(trace.find(kPassword), std::string::npos);
}

class RegisteredOver : public RegisteredBoard, public testing::WithParamInterface<Transport> {
 protected:
  Transport registrarTransport() const override { return GetParam(); }
};

TEST_P(RegisteredOver, TheBoardRegistersAndTheProxysCallReachesItOnThatTransport) {
  if (!testsupport::rawSocketsAllowed()) GTEST_SKIP() << testsupport::kNeedsRawSockets;
  ASSERT_NO_FATAL_FAILURE(answerTheProxysCallAndHearItsKeys());
  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  ktx::sip_test::CallerAgent agent;
  auto after = agent.call("sip:porta1@127.0.0.1:" + std::to_string(kamailio_->port()));
  EXPECT_TRUE(after->waitForStatus(404, 5s)) << kamailio_->log();
  const std::string trace = traceText();
  const std::string transport = GetParam() == Transport::Tls ? "TLS" : "TCP";
  EXPECT_NE(trace.find("registro: porta1 registrado em " + kamailio_->uri()), std::string::npos) << trace;
  // The call's tag names the transport it came over from the proxy.
  const auto rang = linesWith(trace, "/" + transport + "] tocando: chamada de \"sipp\" <sip:sipp@127.0.0.1");
  ASSERT_EQ(rang.size(), 1u) << trace;
  EXPECT_NE(trace.find("registro: porta1 deixa o registrador " + kamailio_->uri()), std::string::npos) << trace;
}

INSTANTIATE_TEST_SUITE_P(StreamTransports, RegisteredOver, testing::Values(Transport::Tcp, Transport::Tls),
                         [](const testing::TestParamInfo<Transport>& p) {
                           return p.param == Transport::Tls ? "Tls" : "Tcp";
                         });

class RegisteredOverTls : public RegisteredBoard {
 protected:
  Transport registrarTransport() const override { return Transport::Tls; }
};

TEST_F(RegisteredOverTls, ARegistrarCertificateForAnotherHostFailsTheStartSayingSo) {
  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  // Trusted, but made out to another host than the registrar's address.
  const auto elsewhere = TestCertificate::makeIn(certificates_ / "outro-nome", "DNS:pbx.exemplo.com.br");
  ASSERT_FALSE(elsewhere.certificate.empty());
  kamailio_.emplace(
      kUser, kPassword,
      ktx::sip_test::RegistrarSetup{Transport::Tls, elsewhere.certificate.string(), elsewhere.key.string()});
  ASSERT_TRUE(kamailio_->ready()) << kamailio_->log();
  trustedCa_ = elsewhere.certificate;
  writeConfig(configText());
  EXPECT_EQ(board_->startDriver(), ResultCode::LineFailure);
  const auto why = board_->describeError(board::driver::toInt(ResultCode::LineFailure));
  EXPECT_NE(why.find("falhou: o certificado do registrador não foi aceito: é de outro endereço que não o do "
                     "registrador"),
            std::string::npos)
      << why;
}

TEST_F(RegisteredOverTls, ARegistrarCertificateThatDoesNotVerifyFailsTheStartSayingSo) {
  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  // Trusting another certificate only: the registrar's is then signed by no one known.
  trustedCa_ = TestCertificate::makeIn(certificates_ / "outra").certificate;
  ASSERT_FALSE(trustedCa_.empty());
  writeConfig(configText());
  EXPECT_EQ(board_->startDriver(), ResultCode::LineFailure);
  const auto why = board_->describeError(board::driver::toInt(ResultCode::LineFailure));
  EXPECT_NE(why.find("o registro de porta1 em " + kamailio_->uri() +
                     " falhou: o certificado do registrador não foi "
                     "aceito: foi assinado por quem tls_ca (ou o sistema) não conhece"),
            std::string::npos)
      << why;
}

// A registrar that takes RFC 5626 outbound (Require: outbound, a Flow-Timer) keeps the flow
// with libre's keep-alives (STUN over UDP), in place of the board's own.
class RegisteredWithOutbound : public RegisteredBoard {
 protected:
  int flowTimer_s() const override { return 2; }
};

TEST_F(RegisteredWithOutbound, TheFlowIsKeptAtTheRegistrarsFlowTimerAndItsCallsArrive) {
  if (!testsupport::rawSocketsAllowed()) GTEST_SKIP() << testsupport::kNeedsRawSockets;
  const std::string trace = traceText();
  EXPECT_NE(trace.find("registro: porta1 registrado em " + kamailio_->uri() +
                       " (renovado antes de 600 s; keep-alive do fluxo (RFC 5626) a cada 2 s)"),
            std::string::npos)
      << trace << kamailio_->log();
  callThroughTheProxy();
  ASSERT_TRUE(stepUntil([&] { return rings() > 0; }, 10s)) << kamailio_->log();
  ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  EXPECT_TRUE(stepUntil([&] { return digits().size() >= 2; }, 15s));
  EXPECT_TRUE(sippSucceeded()) << "see " << root_ / "sipp.log";
  EXPECT_EQ(traceText().find("perdeu o registro"), std::string::npos) << traceText();
}

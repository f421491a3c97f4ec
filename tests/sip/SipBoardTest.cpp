// SPDX-License-Identifier: BSD-3-Clause
// What the SIP line kind does at the edges: settings that keep the board from starting, a port
// that cannot be seized without a call, and the far-end tool turned to SIP.
#include <arpa/inet.h>

#include "FarEndClient.h"
#include "SipBoardFixture.h"
#include "TestCertificate.h"
#include "sip/registration/RegistrationWait.h"

using namespace board::sip::testing;
using board::driver::ResultCode;
using board::line::HookState;

class SipBoard : public SipBoardFixture {
 protected:
  std::filesystem::path farEndSocket() override { return root_ / "run" / "linhas.sock"; }
  void SetUp() override {
    std::filesystem::create_directories(root_ / "run");
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
    SipBoardFixture::SetUp();
  }
};

TEST_F(SipBoard, APortWithNoCallCannotBeAnswered) {
  EXPECT_EQ(board_->answerLine(1, 0), ResultCode::LineFailure);
  EXPECT_NE(board_->describeError(board::driver::toInt(ResultCode::LineFailure)).find("não há chamada para atender"),
            std::string::npos);
  EXPECT_EQ(board_->releaseLine(1), ResultCode::LineAlreadyOnHook);
  EXPECT_EQ(board_->lines()->line(1).state(), HookState::OnHook);
}

TEST_F(SipBoard, TheFarEndToolIsToldTheLinesAreSip) {
  ktx_farend_tool::FarEndClient client;
  std::string error;
  ASSERT_TRUE(client.connect(farEndSocket(), error)) << error;
  const auto reply = client.call({board::farend::CommandKind::Ring, 1, true, {}});
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.text.find("são linhas SIP"), std::string::npos) << reply.text;
  EXPECT_NE(reply.text.find(uri("porta1")), std::string::npos) << reply.text;
}

// A start that fails names the setting and why, and leaves the board stopped.
TEST_F(SipBoard, APortAlreadyInUseFailsTheStartNamingIt) {
  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  // Something else takes the board's SIP port.
  const int other = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(sipPort_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(board_->startDriver(), ResultCode::LineFailure);
  const auto why = board_->describeError(board::driver::toInt(ResultCode::LineFailure));
  EXPECT_NE(why.find("[sip] porta " + std::to_string(sipPort_)), std::string::npos) << why;
  EXPECT_FALSE(board_->driverEnabled());
  ::close(other);
  EXPECT_EQ(board_->startDriver(), ResultCode::Ok);
}

// Settings that cannot work fail the start naming what is wrong, never a password, and leave
// the board stopped.
TEST_F(SipBoard, RegistrationTlsAndSecretsThatCannotWorkFailTheStartNamingWhy) {
  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  // A registrar that hears and never answers.
  const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string registrar = "sip:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const auto ours = TestCertificate::makeIn(root_ / "tls");
  const auto another = TestCertificate::makeIn(root_ / "tls-other");
  ASSERT_FALSE(ours.certificate.empty() || another.certificate.empty());
  const std::string password = "segredo-que-ninguem-ve";
  // The silent registrar need not hold the start for the board's own 4 s.
  const struct ShortFirstAnswerWait {
    ShortFirstAnswerWait() { board::sip::RegistrationWait::setFirstAnswerLimit(std::chrono::seconds(1)); }
    ~ShortFirstAnswerWait() {
      board::sip::RegistrationWait::setFirstAnswerLimit(
          std::chrono::milliseconds(board::sip::RegistrationWait::kFirstAnswer_ms));
    }
  } shortWait;
  const auto tls = [&](const std::filesystem::path& certificate, const std::filesystem::path& key) {
    return "tls_porta = " + std::to_string(freeLoopbackPort()) + "\ntls_certificado = " + certificate.string() +
           "\ntls_chave = " + key.string() + "\n";
  };
  struct Case {
    const char* what;
    std::string settings;
    bool othersMayRead;
    ResultCode code;
    std::string said;
  };
  const Case cases[] = {
      {"a registrar that does not answer", "registrador = " + registrar + "\nsenha = " + password + "\n", false,
       ResultCode::LineFailure,
       "o registrador " + registrar + " não respondeu em 1 s ao registro de porta1 (nem ao de mais 3 portas)"},
      {"a certificate that is not there", tls(root_ / "nenhum.pem", ours.key), false, ResultCode::LineFailure,
       "[sip] tls_certificado " + (root_ / "nenhum.pem").string() + ": "},
      {"a key that cannot be read", tls(ours.certificate, root_), false, ResultCode::LineFailure,
       "[sip] tls_chave " + root_.string() + ": "},
      {"the key of another certificate", tls(ours.certificate, another.key), false, ResultCode::LineFailure,
       "não são um certificado e a sua chave em PEM"},
      {"a TCP registrar with TCP switched off",
       "registrador = " + registrar + ";transport=tcp\nsenha = " + password + "\ntransporte = udp\n", false,
       ResultCode::LineFailure, "[sip] registrador " + registrar + ";transport=tcp pede tcp em 'transporte'"},
      {"a CA file that is not there",
       "registrador = sips:127.0.0.1:1\nsenha = " + password + "\ntls_ca = " + (root_ / "nenhuma-ca.pem").string() +
           "\n",
       false, ResultCode::LineFailure, "[sip] tls_ca " + (root_ / "nenhuma-ca.pem").string() + ": "},
      {"a password in a file others can read", "registrador = " + registrar + "\nsenha = " + password + "\n", true,
       ResultCode::ConfigInvalid, "outros usuários podem lê-lo; deixe o arquivo privado (chmod 600 "},
      {"a caller's password in a file others can read", "usuario_entrada = pbx\nsenha_entrada = " + password + "\n",
       true, ResultCode::ConfigInvalid, "outros usuários podem lê-lo; deixe o arquivo privado (chmod 600 "},
      {"a caller's password for nobody", "senha_entrada = " + password + "\n", false, ResultCode::LineFailure,
       "[sip] senha_entrada pede também usuario_entrada"},
  };
  for (const auto& c : cases) {
    writeConfig(configText() + c.settings);
    if (c.othersMayRead)
      std::filesystem::permissions(root_ / "config" / "kantorix4" / "kantorix4.conf",
                                   std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                   std::filesystem::perm_options::add);
    EXPECT_EQ(board_->startDriver(), c.code) << c.what;
    const auto why = board_->describeError(board::driver::toInt(c.code));
    EXPECT_NE(why.find(c.said), std::string::npos) << c.what << ": " << why;
    EXPECT_EQ(why.find(password), std::string::npos) << c.what << ": " << why;
    EXPECT_FALSE(board_->driverEnabled()) << c.what;
  }
  ::close(silent);
  EXPECT_EQ(traceText().find(password), std::string::npos);
  writeConfig(configText());
  EXPECT_EQ(board_->startDriver(), ResultCode::Ok);
}

// SPDX-License-Identifier: BSD-3-Clause
// The files the SIP settings name, and settings that cannot take effect: a FIFO or a folder
// where a certificate or a key should be fails the start at once, naming the setting; a setting
// that needs another one not given starts all the same, with a warning naming its key.
#include <fcntl.h>
#include <sys/stat.h>

#include <future>

#include "SipBoardFixture.h"
#include "TestCertificate.h"

using namespace board::sip::testing;
using board::driver::ResultCode;
using namespace std::chrono_literals;

namespace {

class SipFileSettings : public SipBoardFixture {};

TEST_F(SipFileSettings, AFifoOrAFolderAsACertificateOrKeyFailsTheStartAtOnceNamingTheSetting) {
  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  const auto ours = TestCertificate::makeIn(root_ / "tls");
  ASSERT_FALSE(ours.certificate.empty());
  const auto fifo = root_ / "fifo.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = root_ / "pasta.pem";
  std::filesystem::create_directory(folder);
  struct Case {
    const char* setting;
    std::filesystem::path certificate;
    std::filesystem::path key;
    std::filesystem::path named;
    const char* reason;
  };
  const Case cases[] = {
      {"tls_certificado", fifo, ours.key, fifo, "não é um arquivo comum, é um FIFO"},
      {"tls_certificado", folder, ours.key, folder, "não é um arquivo comum, é uma pasta"},
      {"tls_chave", ours.certificate, fifo, fifo, "não é um arquivo comum, é um FIFO"},
      {"tls_chave", ours.certificate, folder, folder, "não é um arquivo comum, é uma pasta"},
  };
  for (const auto& c : cases) {
    writeConfig(configText() + "tls_porta = " + std::to_string(freeLoopbackPort()) +
                "\ntls_certificado = " + c.certificate.string() + "\ntls_chave = " + c.key.string() + "\n");
    auto start = std::async(std::launch::async, [this] { return board_->startDriver(); });
    if (start.wait_for(10s) != std::future_status::ready) {
      // A writer lets a start stuck on the FIFO go, so that the test fails rather than hangs.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << c.setting << " " << c.named << ": the start waited on the file";
    }
    EXPECT_EQ(start.get(), ResultCode::LineFailure) << c.setting << " " << c.named;
    const auto why = board_->describeError(board::driver::toInt(ResultCode::LineFailure));
    EXPECT_NE(why.find(std::string("[sip] ") + c.setting + " " + c.named.string() + ": " + c.reason), std::string::npos)
        << why;
  }
}

TEST_F(SipFileSettings, SettingsThatCannotTakeEffectAreWarnedOfByKeyAtTheStart) {
  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  writeConfig(configText() +
              "tls_certificado = /nenhum/certificado.pem\ntls_chave = /nenhuma/chave.pem\nsenha = segredo\n"
              "tls_ca = /nenhuma/ca.pem\n"
              "usuarios = a, b, c, d, e, f\nredes_locais = 10.0.0.0/8\n[gravacao]\npasta = " +
              (root_ / "gravacoes").string() + "\nativa = nao\n");
  ::testing::internal::CaptureStderr();
  const ResultCode started = board_->startDriver();
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(started, ResultCode::Ok) << board_->describeError(board::driver::toInt(started));
  for (const char* expected :
       {"kantorix4: [sip] tls_certificado não tem efeito sem tls_porta",
        "kantorix4: [sip] tls_chave não tem efeito sem tls_porta",
        "kantorix4: [sip] senha não tem efeito sem registrador", "kantorix4: [sip] usuarios: 6 usuários para 4 portas",
        "kantorix4: [sip] tls_ca não tem efeito sem um registrador sips: (ou ;transport=tls)",
        "kantorix4: [sip] redes_locais não tem efeito sem endereco_publico",
        "kantorix4: [gravacao] pasta não tem efeito com ativa = nao"})
    EXPECT_NE(warnings.find(expected), std::string::npos) << expected << "\n" << warnings;
  EXPECT_EQ(warnings.find("segredo"), std::string::npos);
  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  EXPECT_NE(traceText().find("senha não tem efeito sem registrador"), std::string::npos);

  writeConfig(configText());
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(board_->startDriver(), ResultCode::Ok);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("não tem efeito"), std::string::npos);
}

}  // namespace

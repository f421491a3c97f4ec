// SPDX-License-Identifier: BSD-3-Clause
// The test network's PBX host running: rtpengine anchoring the media and Kamailio as registrar,
// proxy and dispatcher (tests/sip/kamailio/pbx.cfg), started before the board so that the
// board registers at its start; and sipp calls placed from the phone behind the NAT router.
#pragma once

#include <optional>

#include "../sip/KamailioProxy.h"
#include "../sip/SippUas.h"
#include "../sip/TestCertificate.h"
#include "NetBoardFixture.h"
#include "RtpEngine.h"

namespace ktx::net_test {

class PbxFixture : public NetBoardFixture {
 protected:
  static constexpr const char* kUser = "ktx";
  static constexpr const char* kPassword = "s3gredo-da-central";

  void SetUp() override {
    if (!testNetwork()) GTEST_SKIP() << whyNoNetwork();
    if (!sip_test::KamailioProxy::available() || !RtpEngine::available() || !sip_test::SippUas::available())
      GTEST_SKIP() << "kamailio, rtpengine (Debian rtpengine-daemon) and sipp (Debian sip-tester) are needed";
    rtpengine_.emplace(network().namespaceOf(Host::Pbx), Addresses::kPbx);
    ASSERT_TRUE(rtpengine_->ready()) << rtpengine_->log();
    tlsPort_ = sip_test::freeLoopbackPort();
    sip_test::KamailioSite site{
        network().namespaceOf(Host::Pbx),
        Addresses::kPbx,
        KTX_KAMAILIO_PBX_CONFIG,
        {{"NG_PORT", std::to_string(rtpengine_->controlPort())}, {"TLS_PORT", std::to_string(tlsPort_)}},
        [this](const std::filesystem::path& folder, const auto& fill) { prepareKamailio(folder, fill); }};
    kamailio_.emplace(kUser, kPassword, sip_test::RegistrarSetup{}, site);
    ASSERT_TRUE(kamailio_->ready()) << kamailio_->log();
    NetBoardFixture::SetUp();
  }
  void TearDown() override {
    if (kamailio_) NetBoardFixture::TearDown();
  }
  // The PBX's TLS and, for those that need one, its dispatcher list.
  virtual void prepareKamailio(const std::filesystem::path& folder,
                               const std::function<std::string(std::string)>& fill) {
    std::ifstream in(KTX_KAMAILIO_PBX_TLS_CONFIG);
    std::ofstream(folder / "tls.cfg") << fill(std::string(std::istreambuf_iterator<char>(in), {}));
    // Its certificate names its address and is signed by a CA of the test's, which the board
    // trusts in tls_ca.
    using board::sip::testing::TestCertificate;
    const auto authority = TestCertificate::makeAuthorityIn(folder / "ca", "CA de teste da central");
    ASSERT_FALSE(authority.certificate.empty());
    ASSERT_FALSE(
        TestCertificate::makeSignedIn(folder, authority, std::string("IP:") + Addresses::kPbx).certificate.empty());
    pbxCa_ = authority.certificate;
    std::ofstream(folder / "dispatcher.list") << "";
  }

  // The board registers its ports at the PBX, over TLS when `tls`, trusting `ca` (empty: the
  // PBX's own).
  std::string registrationSettings(bool tls, const std::filesystem::path& ca = {}) {
    std::string settings = "usuario_registro = " + std::string(kUser) + "\nsenha = " + kPassword + "\n";
    if (!tls) return settings + "registrador = " + registrar(false) + "\n";
    const auto own = board::sip::testing::TestCertificate::makeIn(root_ / "tls");
    return settings + "registrador = " + registrar(true) +
           "\ntls_porta = " + std::to_string(sip_test::freeLoopbackPort()) +
           "\ntls_certificado = " + own.certificate.string() + "\ntls_chave = " + own.key.string() +
           "\ntls_ca = " + (ca.empty() ? pbxCa_ : ca).string() + "\n";
  }
  std::string registrar(bool tls) const {
    return tls ? "sips:" + std::string(Addresses::kPbx) + ":" + std::to_string(tlsPort_) : kamailio_->uri();
  }
  // sipp behind the NAT router, calling porta1's address of record at the PBX.
  std::unique_ptr<sip_test::SippUas> callThroughThePbx(const std::string& scenario, bool echo = true) {
    return std::make_unique<sip_test::SippUas>(
        scenario, sip_test::Transport::Udp, 1,
        sip_test::SippSite{network().namespaceOf(Host::Phone),
                           Addresses::kPhone,
                           std::string(Addresses::kPbx) + ":" + std::to_string(kamailio_->port()),
                           "porta1",
                           {{"sdp_address", Addresses::kPhone}},
                           30,
                           echo});
  }

  std::optional<RtpEngine> rtpengine_;
  std::optional<sip_test::KamailioProxy> kamailio_;
  std::uint16_t tlsPort_ = 0;
  std::filesystem::path pbxCa_;  // the CA that signed the PBX's certificate
};

}  // namespace ktx::net_test

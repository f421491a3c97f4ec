// SPDX-License-Identifier: BSD-3-Clause
// The [sip] section as the configuration reader takes it: what each key sets, and what it
// refuses, naming the key.
#include <gtest/gtest.h>

#include "driver/BoardConfig.h"
#include "sip/SipLineKind.h"
#include "sip/security/AddressFilter.h"

using board::driver::applyConfigText;
using board::driver::BoardConfig;
using board::sip::Codec;
using board::sip::sipSettingsOf;
using board::sip::SrtpPolicy;

TEST(SipSettings, EveryKeySetsItsSetting) {
  BoardConfig c;
  const auto error = applyConfigText(
      "[placa]\nlinha = sip\nportas = 2048\n[sip]\nendereco = ::1\nporta = 5070\ntransporte = tcp\n"
      "usuarios = ramal-1, ramal.2\ncodecs = PCMU\nrtp = 40000-40100\ntempo_sem_rtp = 5\nrtp_simetrico = nao\n"
      "rtp_io_uring = nao\n"
      "registrador = sip:pbx.exemplo.com.br:5070;transport=tcp\nusuario_registro = ramal100\nsenha = a=b:c\n"
      "expiracao_registro = 120\ntls_porta = 5071\ntls_certificado = /c/cert.pem\ntls_chave = /c/chave.pem\n"
      "srtp = obrigatorio\nendereco_publico = 2001:db8::7\nkeepalive_registro = 0\ntls_ca = /c/ca.pem\n"
      "srtp_sem_tls = sim\ntempo_de_toque = 30\npermitir = 10.0.0.0/8, 2001:db8::/32, 192.0.2.7\n"
      "usuario_entrada = pbx\nsenha_entrada = s3gr3do\n",
      "k.conf", c);
  ASSERT_FALSE(error) << error->message;
  EXPECT_EQ(c.portCount, 2048);
  EXPECT_EQ(sipSettingsOf(c.lineSettings).address, "::1");
  EXPECT_EQ(sipSettingsOf(c.lineSettings).port, 5070);
  EXPECT_FALSE(sipSettingsOf(c.lineSettings).udp);
  EXPECT_TRUE(sipSettingsOf(c.lineSettings).tcp);
  EXPECT_EQ(sipSettingsOf(c.lineSettings).userFor(1), "ramal-1");
  EXPECT_EQ(sipSettingsOf(c.lineSettings).userFor(2), "ramal.2");
  EXPECT_EQ(sipSettingsOf(c.lineSettings).userFor(3), "porta3");
  EXPECT_EQ(sipSettingsOf(c.lineSettings).codecs, (std::vector<Codec>{Codec::Pcmu}));
  EXPECT_EQ(sipSettingsOf(c.lineSettings).rtpFirstPort, 40000);
  EXPECT_EQ(sipSettingsOf(c.lineSettings).rtpLastPort, 40100);
  EXPECT_EQ(sipSettingsOf(c.lineSettings).rtpTimeout_s, 5);
  EXPECT_FALSE(sipSettingsOf(c.lineSettings).symmetricRtp);
  EXPECT_EQ(sipSettingsOf(c.lineSettings).rtpIo, board::sip::RtpIo::PerPacket);
  EXPECT_EQ(sipSettingsOf(c.lineSettings).registration.registrar, "sip:pbx.exemplo.com.br:5070;transport=tcp");
  EXPECT_EQ(sipSettingsOf(c.lineSettings).registration.authUser, "ramal100");
  EXPECT_EQ(sipSettingsOf(c.lineSettings).registration.password, "a=b:c");
  EXPECT_EQ(sipSettingsOf(c.lineSettings).registration.expires_s, 120);
  EXPECT_EQ(sipSettingsOf(c.lineSettings).tls.port, 5071);
  EXPECT_EQ(sipSettingsOf(c.lineSettings).tls.certificate, "/c/cert.pem");
  EXPECT_EQ(sipSettingsOf(c.lineSettings).tls.key, "/c/chave.pem");
  EXPECT_EQ(sipSettingsOf(c.lineSettings).srtp, SrtpPolicy::Required);
  EXPECT_EQ(sipSettingsOf(c.lineSettings).publicAddress, "2001:db8::7");
  EXPECT_EQ(sipSettingsOf(c.lineSettings).registration.keepAlive_s, 0);
  EXPECT_EQ(sipSettingsOf(c.lineSettings).tls.ca, "/c/ca.pem");
  EXPECT_TRUE(sipSettingsOf(c.lineSettings).srtpWithoutTls);
  EXPECT_EQ(sipSettingsOf(c.lineSettings).ringTimeout_s, 30);
  ASSERT_EQ(sipSettingsOf(c.lineSettings).allowed.size(), 3u);
  EXPECT_EQ(board::sip::networkText(sipSettingsOf(c.lineSettings).allowed[1]), "2001:db8::/32");
  EXPECT_EQ(board::sip::networkText(sipSettingsOf(c.lineSettings).allowed[2]), "192.0.2.7/32");
  EXPECT_EQ(sipSettingsOf(c.lineSettings).inboundAuth.user, "pbx");
  EXPECT_EQ(sipSettingsOf(c.lineSettings).inboundAuth.password, "s3gr3do");
  BoardConfig defaults;
  EXPECT_TRUE(sipSettingsOf(defaults.lineSettings).publicAddress.empty());
  EXPECT_EQ(sipSettingsOf(defaults.lineSettings).registration.keepAlive_s, 25);
  EXPECT_EQ(sipSettingsOf(defaults.lineSettings).ringTimeout_s, 120);
  EXPECT_FALSE(sipSettingsOf(defaults.lineSettings).srtpWithoutTls);
  EXPECT_TRUE(sipSettingsOf(defaults.lineSettings).allowed.empty());
  EXPECT_FALSE(sipSettingsOf(defaults.lineSettings).inboundAuth.enabled());
  EXPECT_FALSE(sipSettingsOf(defaults.lineSettings).registration.enabled());
  EXPECT_FALSE(sipSettingsOf(defaults.lineSettings).tls.enabled());
  EXPECT_EQ(sipSettingsOf(defaults.lineSettings).srtp, SrtpPolicy::Optional);
  EXPECT_TRUE(sipSettingsOf(defaults.lineSettings).symmetricRtp);
}

TEST(SipSettings, ABadValueIsRefusedNamingItsKey) {
  const struct {
    const char* line;
    const char* named;
  } cases[] = {
      {"endereco = localhost", "'endereco'"},
      {"endereco = 127.0.0.1; rm -rf", "'endereco'"},
      {"endereco_publico = 0.0.0.0", "'endereco_publico'"},
      {"endereco_publico = ::", "'endereco_publico'"},
      {"endereco_publico = nat.exemplo.com.br", "'endereco_publico'"},
      {"keepalive_registro = -1", "'keepalive_registro'"},
      {"tls_ca =", "'tls_ca'"},
      {"porta = 0", "'porta'"},
      {"porta = 70000", "'porta'"},
      {"transporte = tls", "'transporte'"},
      {"transporte =", "'transporte'"},
      {"usuarios = porta1, porta1", "aparece duas vezes"},
      {"usuarios = a b", "'usuarios'"},
      {"usuarios = x@y", "'usuarios'"},
      {"codecs = G722", "'codecs'"},
      {"rtp = 20000-10000", "'rtp'"},
      {"rtp = 80-90", "'rtp'"},
      {"tempo_sem_rtp = 0", "'tempo_sem_rtp'"},
      {"rtp_simetrico = talvez", "'rtp_simetrico'"},
      {"rtp_io_uring = io_uring", "'rtp_io_uring'"},
      {"registrador = pbx.exemplo.com.br", "'registrador'"},
      {"registrador = sip:", "'registrador'"},
      {"registrador = sip:ramal:segredo@pbx", "o usuário vai em 'usuario_registro'"},
      {"usuario_registro = a b", "'usuario_registro'"},
      {"senha =", "'senha' está vazia"},
      {"expiracao_registro = 5", "'expiracao_registro'"},
      {"tls_porta = 0", "'tls_porta'"},
      {"tls_certificado =", "'tls_certificado'"},
      {"tls_chave =", "'tls_chave'"},
      {"srtp = sim", "'srtp'"},
      {"srtp_sem_tls = talvez", "'srtp_sem_tls'"},
      {"tempo_de_toque = 4", "'tempo_de_toque'"},
      {"tempo_de_toque = 601", "'tempo_de_toque'"},
      {"redes_locais = 10.0.0.0/33", "'redes_locais'"},
      {"redes_locais = 192.168.1.1/16", "'redes_locais'"},
      {"permitir = 10.0.0.0/33", "'permitir'"},
      {"permitir = 10.1.2.3/8", "'permitir'"},
      {"permitir = 2001:db8::/129", "'permitir'"},
      {"permitir = ::ffff:0.0.0.0/64", "'permitir'"},  // mixes IPv4 and IPv6
      {"permitir = pbx.exemplo.com.br", "'permitir'"},
      {"permitir = 10.0.0.0/8,", "'permitir'"},
      {"usuario_entrada = a b", "'usuario_entrada'"},
      {"senha_entrada =", "'senha_entrada' está vazia"},
      {"nada = x", "chave desconhecida"},
  };
  for (const auto& c : cases) {
    BoardConfig config;
    const auto error = applyConfigText(std::string("[sip]\n") + c.line + "\n", "k.conf", config);
    ASSERT_TRUE(error) << c.line;
    EXPECT_NE(error->message.find(c.named), std::string::npos) << c.line << " -> " << error->message;
    EXPECT_NE(error->message.find("k.conf, linha 2"), std::string::npos) << error->message;
  }
  BoardConfig tooMany;
  EXPECT_TRUE(applyConfigText("[placa]\nportas = 2049\n", "k.conf", tooMany));
}

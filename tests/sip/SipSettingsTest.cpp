// The [sip] section as the configuration reader takes it: what each key sets, and what it
// refuses, naming the key.
#include <gtest/gtest.h>

#include "driver/BoardConfig.h"

using board::driver::BoardConfig;
using board::driver::applyConfigText;
using board::sip::Codec;
using board::sip::SrtpPolicy;

TEST(SipSettings, EveryKeySetsItsSetting) {
  BoardConfig c;
  const auto error = applyConfigText(
      "[placa]\nlinha = sip\nportas = 2048\n[sip]\nendereco = ::1\nporta = 5070\ntransporte = tcp\n"
      "usuarios = ramal-1, ramal.2\ncodecs = PCMU\nrtp = 40000-40100\ntempo_sem_rtp = 5\n"
      "registrador = sip:pbx.exemplo.com.br:5070;transport=tcp\nusuario_registro = ramal100\nsenha = a=b:c\n"
      "expiracao_registro = 120\ntls_porta = 5071\ntls_certificado = /c/cert.pem\ntls_chave = /c/chave.pem\n"
      "srtp = obrigatorio\nendereco_publico = 2001:db8::7\nkeepalive_registro = 0\ntls_ca = /c/ca.pem\n",
      "k.conf", c);
  ASSERT_FALSE(error) << error->message;
  EXPECT_EQ(c.portCount, 2048);
  EXPECT_EQ(c.sip.address, "::1");
  EXPECT_EQ(c.sip.port, 5070);
  EXPECT_FALSE(c.sip.udp);
  EXPECT_TRUE(c.sip.tcp);
  EXPECT_EQ(c.sip.userFor(1), "ramal-1");
  EXPECT_EQ(c.sip.userFor(2), "ramal.2");
  EXPECT_EQ(c.sip.userFor(3), "porta3");
  EXPECT_EQ(c.sip.codecs, (std::vector<Codec>{Codec::Pcmu}));
  EXPECT_EQ(c.sip.rtpFirstPort, 40000);
  EXPECT_EQ(c.sip.rtpLastPort, 40100);
  EXPECT_EQ(c.sip.rtpTimeout_s, 5);
  EXPECT_EQ(c.sip.registration.registrar, "sip:pbx.exemplo.com.br:5070;transport=tcp");
  EXPECT_EQ(c.sip.registration.authUser, "ramal100");
  EXPECT_EQ(c.sip.registration.password, "a=b:c");
  EXPECT_EQ(c.sip.registration.expires_s, 120);
  EXPECT_EQ(c.sip.tls.port, 5071);
  EXPECT_EQ(c.sip.tls.certificate, "/c/cert.pem");
  EXPECT_EQ(c.sip.tls.key, "/c/chave.pem");
  EXPECT_EQ(c.sip.srtp, SrtpPolicy::Required);
  EXPECT_EQ(c.sip.publicAddress, "2001:db8::7");
  EXPECT_EQ(c.sip.registration.keepAlive_s, 0);
  EXPECT_EQ(c.sip.tls.ca, "/c/ca.pem");
  BoardConfig defaults;
  EXPECT_TRUE(defaults.sip.publicAddress.empty());
  EXPECT_EQ(defaults.sip.registration.keepAlive_s, 25);
  EXPECT_FALSE(defaults.sip.registration.enabled());
  EXPECT_FALSE(defaults.sip.tls.enabled());
  EXPECT_EQ(defaults.sip.srtp, SrtpPolicy::Optional);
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

// SPDX-License-Identifier: BSD-3-Clause
#include "sip/SipLineKind.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <iterator>

#include "sip/settings/SipKeys.h"
#include "sip/settings/SipSettingsWithoutEffect.h"
#include "sip/signalling/MakeSipLines.h"

namespace board::sip {

namespace {

constexpr std::string_view kName = "sip";

// A [sip] key's reader, applied to the SIP settings inside.
template <keys::Problem (*Read)(std::string_view, SipSettings&)>
line::KeyProblem onSip(std::string_view value, line::KindSettings& settings) {
  return Read(value, std::any_cast<SipSettings&>(settings));
}

constexpr auto kKeys = std::to_array<line::ConfigKey>({
    {"endereco", onSip<keys::address>, false,
     "o endereço IP onde a placa escuta; 0.0.0.0 ou :: para todos (padrão 127.0.0.1)"},
    {"endereco_publico", onSip<keys::publicAddress>, false,
     "atrás de NAT, o endereço que o SDP e o Contact levam (padrão: nenhum)"},
    {"redes_locais", onSip<keys::localNetworks>, false,
     "as redes cujos chamadores recebem o endereço local, não o endereco_publico (padrão: loopback, as redes "
     "privadas, link-local e ULA e as da própria máquina)"},
    {"porta", onSip<keys::port>, false, "a porta SIP (padrão 5060)"},
    {"transporte", onSip<keys::transports>, false, "udp, tcp ou os dois (padrão udp, tcp)"},
    {"usuarios", onSip<keys::users>, false, "o usuário SIP de cada porta, em ordem (padrão portaN)"},
    {"codecs", onSip<keys::codecs>, false, "PCMA e PCMU, em ordem de preferência (padrão PCMA, PCMU)"},
    {"rtp", onSip<keys::rtpPorts>, false, "a faixa de portas do RTP (padrão 10000-20000)"},
    {"tempo_sem_rtp", onSip<keys::rtpTimeout>, false,
     "segundos sem RTP até a chamada ser dada por perdida, de 1 a 3600 (padrão 30)"},
    {"rtp_simetrico", onSip<keys::symmetricRtp>, false,
     "sim: o RTP vai para onde vem o de quem ligou; nao: para o endereço do SDP (padrão sim)"},
    {"rtp_io_uring", onSip<keys::rtpIo>, false,
     "sim: o RTP sai e chega em lotes pelo io_uring, onde o kernel permite; nao: uma chamada ao sistema por "
     "pacote (padrão sim)"},
    {"registrador", onSip<keys::registrar>, false,
     "onde o endereço de cada porta se registra, como sip:pbx.exemplo.com.br (padrão: nenhum)"},
    {"usuario_registro", onSip<keys::authUser>, false, "o usuário do digest (padrão: o de cada porta)"},
    {"senha", onSip<keys::password>, true, "a senha do registro, só num arquivo que só o dono lê (padrão: nenhuma)"},
    {"expiracao_registro", onSip<keys::registrationExpiry>, false,
     "segundos que o registro pede, de 10 a 86400 (padrão 600)"},
    {"keepalive_registro", onSip<keys::registrationKeepAlive>, false,
     "segundos entre os keep-alives do registro, de 0 (nenhum) a 3600 (padrão 25)"},
    {"tls_porta", onSip<keys::tlsPort>, false, "a porta do SIP sobre TLS (padrão: sem TLS)"},
    {"tls_certificado", onSip<keys::tlsCertificate>, false, "o certificado do TLS, em PEM (padrão: nenhum)"},
    {"tls_chave", onSip<keys::tlsKey>, false, "a chave do certificado, em PEM (padrão: nenhuma)"},
    {"tls_ca", onSip<keys::tlsCa>, false,
     "os certificados de autoridade com que um registrador sips: é conferido (padrão: os do sistema)"},
    {"srtp", onSip<keys::srtp>, false, "áudio cifrado: obrigatorio, opcional ou desligado (padrão opcional)"},
    {"srtp_sem_tls", onSip<keys::srtpWithoutTls>, false, "sim: aceitar chaves SRTP vindas por UDP ou TCP (padrão nao)"},
    {"tempo_de_toque", onSip<keys::ringTimeout>, false,
     "segundos que uma chamada toca sem ser atendida, de 5 a 600 (padrão 120)"},
    {"permitir", onSip<keys::allowed>, false,
     "os endereços e redes que podem ligar (padrão: o registrador, ou todos sem ele)"},
    {"conexoes_max", onSip<keys::connections>, false,
     "as conexões TCP e TLS de quem liga abertas ao mesmo tempo, de 1 a 65536 (padrão 1000)"},
    {"conexoes_por_origem", onSip<keys::connectionsPerSource>, false,
     "as conexões TCP e TLS abertas de um mesmo endereço, de 1 a 65536 (padrão 32)"},
    {"conexao_ociosa", onSip<keys::connectionIdle>, false,
     "segundos que uma conexão TCP ou TLS sem chamada fica aberta, de 5 a 3600 (padrão 30)"},
    {"usuario_entrada", onSip<keys::inboundUser>, false, "o usuário que cada INVITE deve provar (padrão: nenhum)"},
    {"senha_entrada", onSip<keys::inboundPassword>, true,
     "a senha que cada INVITE deve provar, só num arquivo que só o dono lê (padrão: nenhuma)"},
});

line::KindSettings defaults() { return SipSettings{}; }

std::unique_ptr<line::LineSet> makeLines(int portCount, const line::KindSettings& settings, line::LinePorts ports,
                                         const std::filesystem::path&) {
  return makeSipLines(portCount, std::any_cast<const SipSettings&>(settings), std::move(ports));
}

// Where a user on the same computer calls the board: listening on every address, loopback is one.
std::string localHost(const std::string& address) {
  unsigned char raw[sizeof(in6_addr)] = {};
  const bool v4 = inet_pton(AF_INET, address.c_str(), raw) == 1;
  if ((v4 || inet_pton(AF_INET6, address.c_str(), raw) == 1) &&
      std::all_of(std::begin(raw), std::end(raw), [](unsigned char b) { return b == 0; }))
    return "127.0.0.1";
  return v4 ? address : "[" + address + "]";
}

std::string farEndNotice(const line::KindSettings& settings) {
  const auto& s = std::any_cast<const SipSettings&>(settings);
  return "são linhas SIP; ligue para elas por SIP, como sip:" + s.userFor(1) + "@" + localHost(s.address) + ":" +
         std::to_string(s.port);
}

std::vector<std::string> withoutEffect(const line::KindSettings& settings, int portCount) {
  return sipSettingsWithoutEffect(std::any_cast<const SipSettings&>(settings), portCount);
}

}  // namespace

line::LineKindDescription describeSipLines() {
  return {.name = kName,
          .displayName = "SIP",
          .section = "sip",
          .keys = kKeys,
          .secretKeysText = "uma senha SIP ('senha' ou 'senha_entrada')",
          .makeSettings = defaults,
          .makeLines = makeLines,
          .farEndNotice = farEndNotice,
          .settingsWithoutEffect = withoutEffect};
}

SipSettings sipSettingsOf(const line::LineSettings& settings) {
  const auto* read = settings.find(kName);
  return read ? std::any_cast<const SipSettings&>(*read) : SipSettings{};
}

}  // namespace board::sip

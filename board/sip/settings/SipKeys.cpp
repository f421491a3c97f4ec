// SPDX-License-Identifier: BSD-3-Clause
#include "sip/settings/SipKeys.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "sip/security/AddressFilter.h"

namespace board::sip::keys {

namespace {

std::string quoted(std::string_view v) { return "'" + std::string(v) + "'"; }

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Comma-separated items, blanks around each dropped; an empty item is kept so it can be refused.
std::vector<std::string_view> items(std::string_view v) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const auto comma = v.find(',', start);
    out.push_back(trim(v.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

std::optional<long> number(std::string_view v, long low, long high) {
  long n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < low || n > high) return std::nullopt;
  return n;
}

// What a SIP user part may hold without escaping (RFC 3261 "unreserved", minus the marks
// that would need quoting in a configuration file).
bool validUser(std::string_view u) {
  return !u.empty() && u.size() <= 64 && std::all_of(u.begin(), u.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '+';
  });
}

constexpr std::array<std::pair<std::string_view, sip::Codec>, 2> kCodecNames = {
    {{"PCMA", sip::Codec::Pcma}, {"PCMU", sip::Codec::Pcmu}}};

constexpr std::array<std::pair<std::string_view, sip::SrtpPolicy>, 3> kSrtpNames = {
    {{"obrigatorio", sip::SrtpPolicy::Required},
     {"opcional", sip::SrtpPolicy::Optional},
     {"desligado", sip::SrtpPolicy::Off}}};

bool hasBlank(std::string_view v) { return v.find_first_of(" \t") != std::string_view::npos; }

Problem yesOrNo(std::string_view key, std::string_view v, bool& out) {
  if (v == "sim")
    out = true;
  else if (v == "nao" || v == "não")
    out = false;
  else
    return "'" + std::string(key) + "' deve ser 'sim' ou 'nao', não " + quoted(v);
  return std::nullopt;
}

Problem sipUser(std::string_view key, std::string_view v, std::string& out) {
  if (!validUser(v))
    return "'" + std::string(key) + "': " + quoted(v) +
           " não serve como usuário SIP (use letras, algarismos, '.', '-', '_', '+')";
  out = std::string(v);
  return std::nullopt;
}

// The value is a secret: no problem quotes it.
Problem secret(std::string_view key, std::string_view v, std::string& out) {
  if (v.empty()) return "'" + std::string(key) + "' está vazia";
  out = std::string(v);
  return std::nullopt;
}

// A list of addresses and networks; `examples` says in the problem what one looks like. Nothing
// is kept unless all of it reads (in a list, or in one that may be unset).
template <typename Kept>
Problem networks(std::string_view key, std::string_view v, std::string_view examples, Kept& kept) {
  std::vector<sip::AllowedNetwork> out;
  for (auto item : items(v)) {
    const auto network = sip::parseNetwork(item);
    if (!network)
      return "'" + std::string(key) + "': " + quoted(item) + " não é um endereço nem uma rede IP (" +
             std::string(examples) + ")";
    out.push_back(*network);
  }
  kept = std::move(out);
  return std::nullopt;
}

}  // namespace

Problem address(std::string_view v, sip::SipSettings& s) {
  const std::string text(v);
  unsigned char buffer[sizeof(in6_addr)];
  if (inet_pton(AF_INET, text.c_str(), buffer) != 1 && inet_pton(AF_INET6, text.c_str(), buffer) != 1)
    return "'endereco' deve ser um endereço IP, como 127.0.0.1, não " + quoted(v);
  s.address = text;
  return std::nullopt;
}

Problem publicAddress(std::string_view v, sip::SipSettings& s) {
  const std::string text(v);
  unsigned char buffer[sizeof(in6_addr)];
  const bool v4 = inet_pton(AF_INET, text.c_str(), buffer) == 1;
  const bool v6 = !v4 && inet_pton(AF_INET6, text.c_str(), buffer) == 1;
  // The far end must be able to send to it.
  const auto zero = [](unsigned char b) { return b == 0; };
  const bool unspecified = (v4 && text == "0.0.0.0") || (v6 && std::all_of(buffer, buffer + sizeof(in6_addr), zero));
  if ((!v4 && !v6) || unspecified)
    return "'endereco_publico' deve ser o endereço IP pelo qual a placa é alcançada, como 203.0.113.7, não " +
           quoted(v);
  s.publicAddress = text;
  return std::nullopt;
}

Problem localNetworks(std::string_view v, sip::SipSettings& s) {
  return networks("redes_locais", v, "como 192.168.0.0/16 ou fd00::/8, sem bits além do prefixo", s.localNetworks);
}

Problem port(std::string_view v, sip::SipSettings& s) {
  const auto n = number(v, 1, 65535);
  if (!n) return "'porta' deve ser um número de 1 a 65535, não " + quoted(v);
  s.port = static_cast<std::uint16_t>(*n);
  return std::nullopt;
}

Problem transports(std::string_view v, sip::SipSettings& s) {
  bool udp = false, tcp = false;
  for (auto item : items(v)) {
    if (item == "udp")
      udp = true;
    else if (item == "tcp")
      tcp = true;
    else
      return "'transporte' aceita 'udp' e 'tcp', não " + quoted(item);
  }
  s.udp = udp;
  s.tcp = tcp;
  return std::nullopt;
}

Problem users(std::string_view v, sip::SipSettings& s) {
  std::vector<std::string> out;
  for (auto item : items(v)) {
    if (!validUser(item))
      return "'usuarios': " + quoted(item) + " não serve como usuário SIP (use letras, algarismos, '.', '-', '_', '+')";
    if (std::find(out.begin(), out.end(), item) != out.end())
      return "'usuarios': " + quoted(item) + " aparece duas vezes";
    out.emplace_back(item);
  }
  s.users = std::move(out);
  return std::nullopt;
}

Problem codecs(std::string_view v, sip::SipSettings& s) {
  std::vector<sip::Codec> out;
  for (auto item : items(v)) {
    const auto known = std::find_if(kCodecNames.begin(), kCodecNames.end(), [&](auto& c) { return c.first == item; });
    if (known == kCodecNames.end()) return "'codecs' aceita 'PCMA' e 'PCMU', não " + quoted(item);
    if (std::find(out.begin(), out.end(), known->second) == out.end()) out.push_back(known->second);
  }
  s.codecs = std::move(out);
  return std::nullopt;
}

Problem rtpPorts(std::string_view v, sip::SipSettings& s) {
  const auto dash = v.find('-');
  const auto first = dash == std::string_view::npos ? std::nullopt : number(trim(v.substr(0, dash)), 1024, 65534);
  const auto last = dash == std::string_view::npos ? std::nullopt : number(trim(v.substr(dash + 1)), 1025, 65535);
  if (!first || !last || *first >= *last)
    return "'rtp' deve ser uma faixa de portas como 10000-20000 (de 1024 a 65535), não " + quoted(v);
  s.rtpFirstPort = static_cast<std::uint16_t>(*first);
  s.rtpLastPort = static_cast<std::uint16_t>(*last);
  return std::nullopt;
}

Problem rtpTimeout(std::string_view v, sip::SipSettings& s) {
  const auto n = number(v, 1, 3600);
  if (!n) return "'tempo_sem_rtp' deve ser um número de segundos de 1 a 3600, não " + quoted(v);
  s.rtpTimeout_s = static_cast<int>(*n);
  return std::nullopt;
}

Problem symmetricRtp(std::string_view v, sip::SipSettings& s) { return yesOrNo("rtp_simetrico", v, s.symmetricRtp); }

Problem rtpIo(std::string_view v, sip::SipSettings& s) {
  bool batched = true;
  if (auto problem = yesOrNo("rtp_io_uring", v, batched)) return problem;
  s.rtpIo = batched ? sip::RtpIo::Uring : sip::RtpIo::PerPacket;
  return std::nullopt;
}

Problem registrar(std::string_view v, sip::SipSettings& s) {
  const bool sip = v.rfind("sip:", 0) == 0 && v.size() > 4;
  const bool sips = v.rfind("sips:", 0) == 0 && v.size() > 5;
  if ((!sip && !sips) || hasBlank(v))
    return "'registrador' deve ser um endereço SIP como sip:pbx.exemplo.com.br ou sip:10.0.0.5:5060, não " + quoted(v);
  // A user (and a password) in the address would be shown wherever the registrar is named.
  if (v.find('@') != std::string_view::npos)
    return "'registrador' leva só o servidor, como sip:pbx.exemplo.com.br; o usuário vai em 'usuario_registro' e a "
           "senha em 'senha'";
  s.registration.registrar = std::string(v);
  return std::nullopt;
}

Problem authUser(std::string_view v, sip::SipSettings& s) {
  return sipUser("usuario_registro", v, s.registration.authUser);
}

Problem password(std::string_view v, sip::SipSettings& s) { return secret("senha", v, s.registration.password); }

Problem registrationExpiry(std::string_view v, sip::SipSettings& s) {
  const auto n = number(v, 10, 86400);
  if (!n) return "'expiracao_registro' deve ser um número de segundos de 10 a 86400, não " + quoted(v);
  s.registration.expires_s = static_cast<int>(*n);
  return std::nullopt;
}

Problem registrationKeepAlive(std::string_view v, sip::SipSettings& s) {
  const auto n = number(v, 0, 3600);
  if (!n) return "'keepalive_registro' deve ser um número de segundos de 0 (nenhum) a 3600, não " + quoted(v);
  s.registration.keepAlive_s = static_cast<int>(*n);
  return std::nullopt;
}

Problem tlsPort(std::string_view v, sip::SipSettings& s) {
  const auto n = number(v, 1, 65535);
  if (!n) return "'tls_porta' deve ser um número de 1 a 65535, não " + quoted(v);
  s.tls.port = static_cast<std::uint16_t>(*n);
  return std::nullopt;
}

Problem tlsCertificate(std::string_view v, sip::SipSettings& s) {
  if (v.empty()) return "'tls_certificado' está vazio";
  s.tls.certificate = std::filesystem::path(std::string(v));
  return std::nullopt;
}

Problem tlsKey(std::string_view v, sip::SipSettings& s) {
  if (v.empty()) return "'tls_chave' está vazia";
  s.tls.key = std::filesystem::path(std::string(v));
  return std::nullopt;
}

Problem tlsCa(std::string_view v, sip::SipSettings& s) {
  if (v.empty()) return "'tls_ca' está vazio";
  s.tls.ca = std::filesystem::path(std::string(v));
  return std::nullopt;
}

Problem ringTimeout(std::string_view v, sip::SipSettings& s) {
  const auto n = number(v, 5, 600);
  if (!n) return "'tempo_de_toque' deve ser um número de segundos de 5 a 600, não " + quoted(v);
  s.ringTimeout_s = static_cast<int>(*n);
  return std::nullopt;
}

Problem connections(std::string_view v, sip::SipSettings& s) {
  const auto n = number(v, 1, 65536);
  if (!n) return "'conexoes_max' deve ser um número de conexões de 1 a 65536, não " + quoted(v);
  s.connections = static_cast<int>(*n);
  return std::nullopt;
}

Problem connectionsPerSource(std::string_view v, sip::SipSettings& s) {
  const auto n = number(v, 1, 65536);
  if (!n) return "'conexoes_por_origem' deve ser um número de conexões de 1 a 65536, não " + quoted(v);
  s.connectionsPerSource = static_cast<int>(*n);
  return std::nullopt;
}

Problem connectionIdle(std::string_view v, sip::SipSettings& s) {
  const auto n = number(v, 5, 3600);
  if (!n) return "'conexao_ociosa' deve ser um número de segundos de 5 a 3600, não " + quoted(v);
  s.connectionIdle_s = static_cast<int>(*n);
  return std::nullopt;
}

Problem allowed(std::string_view v, sip::SipSettings& s) {
  return networks("permitir", v,
                  "como 192.168.0.10, 10.0.0.0/8 ou 2001:db8::/32, sem bits além do prefixo; uma rede "
                  "::ffff:a.b.c.d/N, IPv4 escrito em IPv6, pede N de 96 a 128",
                  s.allowed);
}

Problem inboundUser(std::string_view v, sip::SipSettings& s) {
  return sipUser("usuario_entrada", v, s.inboundAuth.user);
}

Problem inboundPassword(std::string_view v, sip::SipSettings& s) {
  return secret("senha_entrada", v, s.inboundAuth.password);
}

Problem srtpWithoutTls(std::string_view v, sip::SipSettings& s) { return yesOrNo("srtp_sem_tls", v, s.srtpWithoutTls); }

Problem srtp(std::string_view v, sip::SipSettings& s) {
  for (const auto& [name, policy] : kSrtpNames)
    if (v == name) {
      s.srtp = policy;
      return std::nullopt;
    }
  return "'srtp' deve ser 'obrigatorio', 'opcional' ou 'desligado', não " + quoted(v);
}

}  // namespace board::sip::keys

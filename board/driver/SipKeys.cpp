/*
 * Turns the text of each SIP setting into a checked value in SipSettings, or into a Portuguese
 * message that names the key and quotes what was refused. The readers share one shape: parse into
 * locals, return the problem at the first bad item, and assign to the settings only once
 * everything has passed. A refused value therefore leaves the earlier setting as it was. Lists go
 * through items and numbers through number, so blanks, empty items and ranges are treated alike
 * across keys.
 */
#include "driver/SipKeys.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace board::driver::sipkeys {

namespace {

std::string quoted(std::string_view v) { return "'" + std::string(v) + "'"; }

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  // Text of blanks alone ends here; going on would call substr with npos, which throws.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Comma-separated items, blanks around each dropped; an empty item is kept so it can be refused.
std::vector<std::string_view> items(std::string_view v) {
  std::vector<std::string_view> out;
  // "a,,b" gives "a", "" and "b", and an empty value gives one empty item, so the list readers
  // refuse an empty list without a test of their own.
  for (std::size_t start = 0;;) {
    const auto comma = v.find(',', start);
    out.push_back(trim(v.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

// The whole text must be the number: "50x", " 50" and "+50" are refused, as is a value too large
// for long, which from_chars reports through ec.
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

// Matched exactly, so "pcma" is refused.
constexpr std::array<std::pair<std::string_view, sip::Codec>, 2> kCodecNames = {
    {{"PCMA", sip::Codec::Pcma}, {"PCMU", sip::Codec::Pcmu}}};

}  // namespace

Problem address(std::string_view v, sip::SipSettings& s) {
  // inet_pton needs a NUL-terminated string, which a string_view does not promise. The buffer has
  // room for the larger IPv6 form, and its content is dropped: only the verdict counts. Host names
  // fail both tries.
  const std::string text(v);
  unsigned char buffer[sizeof(in6_addr)];
  if (inet_pton(AF_INET, text.c_str(), buffer) != 1 && inet_pton(AF_INET6, text.c_str(), buffer) != 1)
    return "'endereco' deve ser um endereço IP, como 127.0.0.1, não " + quoted(v);
  s.address = text;
  return std::nullopt;
}

Problem port(std::string_view v, sip::SipSettings& s) {
  const auto n = number(v, 1, 65535);
  if (!n) return "'porta' deve ser um número de 1 a 65535, não " + quoted(v);
  s.port = static_cast<std::uint16_t>(*n);
  return std::nullopt;
}

Problem transports(std::string_view v, sip::SipSettings& s) {
  // Both start off, so the list replaces the earlier choice: "tcp" alone turns UDP off.
  bool udp = false, tcp = false;
  for (auto item : items(v)) {
    if (item == "udp") udp = true;
    else if (item == "tcp") tcp = true;
    else return "'transporte' aceita 'udp' e 'tcp', não " + quoted(item);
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
    // The comparison is case-sensitive: "Ana" and "ana" count as two users.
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
    // Unlike a repeated user, a repeated codec is dropped quietly and the first mention keeps its
    // place: "PCMU,PCMA,PCMU" gives PCMU, then PCMA.
    if (std::find(out.begin(), out.end(), known->second) == out.end()) out.push_back(known->second);
  }
  s.codecs = std::move(out);
  return std::nullopt;
}

Problem rtpPorts(std::string_view v, sip::SipSettings& s) {
  const auto dash = v.find('-');
  // Without a dash both ends stay empty and the value is refused. The limits differ by one so that
  // a higher last port can exist: "65534-65535" passes, while "10000-10000" fails the strict
  // comparison. Blanks around the dash are allowed.
  const auto first = dash == std::string_view::npos ? std::nullopt : number(trim(v.substr(0, dash)), 1024, 65534);
  const auto last = dash == std::string_view::npos ? std::nullopt : number(trim(v.substr(dash + 1)), 1025, 65535);
  if (!first || !last || *first >= *last)
    return "'rtp' deve ser uma faixa de portas como 10000-20000 (de 1024 a 65535), não " + quoted(v);
  s.rtpFirstPort = static_cast<std::uint16_t>(*first);
  s.rtpLastPort = static_cast<std::uint16_t>(*last);
  return std::nullopt;
}

Problem rtpTimeout(std::string_view v, sip::SipSettings& s) {
  // Zero is refused, so it cannot serve to switch the timeout off.
  const auto n = number(v, 1, 3600);
  if (!n) return "'tempo_sem_rtp' deve ser um número de segundos de 1 a 3600, não " + quoted(v);
  s.rtpTimeout_s = static_cast<int>(*n);
  return std::nullopt;
}

}  // namespace board::driver::sipkeys

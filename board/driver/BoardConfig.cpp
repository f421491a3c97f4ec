// SPDX-License-Identifier: BSD-3-Clause
#include "driver/BoardConfig.h"

#include "driver/SipKeys.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string_view>
#include <variant>

#include "driver/ConfigFileText.h"

namespace board::driver {

namespace {

using Setter = std::function<std::optional<std::string>(std::string_view value, BoardConfig&)>;

struct Key {
  std::string_view section;
  std::string_view name;
  Setter set;           // returns the problem, if any
  bool secret = false;  // a file that sets it must be its owner's alone
};

std::optional<std::string> setPorts(std::string_view v, BoardConfig& c) {
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > kMaxPorts)
    return "'portas' deve ser um número de 1 a " + std::to_string(kMaxPorts) + ", não '" + std::string(v) + "'";
  c.portCount = n;
  return std::nullopt;
}

std::optional<std::string> setMediaThreads(std::string_view v, BoardConfig& c) {
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > kMaxMediaThreads)
    return "'nucleos' deve ser um número de 1 a " + std::to_string(kMaxMediaThreads) + ", não '" + std::string(v) + "'";
  c.mediaThreads = n;
  return std::nullopt;
}

std::optional<std::string> setLine(std::string_view v, BoardConfig& c) {
  static constexpr std::array<std::pair<std::string_view, LineKind>, 2> kinds = {
      {{"simulada", LineKind::Simulated}, {"sip", LineKind::Sip}}};
  for (const auto& [name, kind] : kinds)
    if (v == name) {
      c.lineKind = kind;
      return std::nullopt;
    }
  return "'linha' deve ser 'simulada' ou 'sip', não '" + std::string(v) + "'";
}

std::optional<std::string> setFolder(std::string_view v, BoardConfig& c) {
  if (v.empty()) return "'pasta' está vazia";
  c.recordingFolder = std::filesystem::path(std::string(v));
  return std::nullopt;
}

std::optional<std::string> setEnabled(std::string_view v, BoardConfig& c) {
  if (v == "sim")
    c.recordingEnabled = true;
  else if (v == "nao" || v == "não")
    c.recordingEnabled = false;
  else
    return "'ativa' deve ser 'sim' ou 'nao', não '" + std::string(v) + "'";
  return std::nullopt;
}

// A [sip] key's reader, applied to the SIP settings.
Setter onSip(sipkeys::Problem (*read)(std::string_view, sip::SipSettings&)) {
  return [read](std::string_view v, BoardConfig& c) { return read(v, c.sip); };
}

const auto kKeys = std::to_array<Key>({
    {"placa", "portas", setPorts},
    {"placa", "linha", setLine},
    {"placa", "nucleos", setMediaThreads},
    {"gravacao", "pasta", setFolder},
    {"gravacao", "ativa", setEnabled},
    {"sip", "endereco", onSip(sipkeys::address)},
    {"sip", "endereco_publico", onSip(sipkeys::publicAddress)},
    {"sip", "porta", onSip(sipkeys::port)},
    {"sip", "transporte", onSip(sipkeys::transports)},
    {"sip", "usuarios", onSip(sipkeys::users)},
    {"sip", "codecs", onSip(sipkeys::codecs)},
    {"sip", "rtp", onSip(sipkeys::rtpPorts)},
    {"sip", "tempo_sem_rtp", onSip(sipkeys::rtpTimeout)},
    {"sip", "rtp_simetrico", onSip(sipkeys::symmetricRtp)},
    {"sip", "registrador", onSip(sipkeys::registrar)},
    {"sip", "usuario_registro", onSip(sipkeys::authUser)},
    {"sip", "senha", onSip(sipkeys::password), true},
    {"sip", "expiracao_registro", onSip(sipkeys::registrationExpiry)},
    {"sip", "keepalive_registro", onSip(sipkeys::registrationKeepAlive)},
    {"sip", "tls_porta", onSip(sipkeys::tlsPort)},
    {"sip", "tls_certificado", onSip(sipkeys::tlsCertificate)},
    {"sip", "tls_chave", onSip(sipkeys::tlsKey)},
    {"sip", "tls_ca", onSip(sipkeys::tlsCa)},
    {"sip", "srtp", onSip(sipkeys::srtp)},
    {"sip", "srtp_sem_tls", onSip(sipkeys::srtpWithoutTls)},
    {"sip", "tempo_de_toque", onSip(sipkeys::ringTimeout)},
    {"sip", "permitir", onSip(sipkeys::allowed)},
    {"sip", "usuario_entrada", onSip(sipkeys::inboundUser)},
    {"sip", "senha_entrada", onSip(sipkeys::inboundPassword), true},
});

bool knownSection(std::string_view name) {
  return std::any_of(kKeys.begin(), kKeys.end(), [&](const Key& k) { return k.section == name; });
}

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// As INI readers do: ';' or '#' after a blank starts a comment, so "portas = 4  ; 1..4" is 4.
std::string_view withoutComment(std::string_view line) {
  for (std::size_t i = 1; i < line.size(); ++i)
    if ((line[i] == ';' || line[i] == '#') && (line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  return line;
}

// Applies the text to `config` only when all of it is right; `setsSecret` tells whether it set a
// secret.
std::optional<ConfigError> applyText(const std::string& text, const std::string& fileName, BoardConfig& config,
                                     bool& setsSecret) {
  BoardConfig next = config;
  std::string section;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  auto fail = [&](const std::string& problem) {
    return ConfigError{fileName + ", linha " + std::to_string(lineNo) + ": " + problem};
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    line = trim(withoutComment(line));
    if (line.front() == '[') {
      if (line.back() != ']') return fail("seção sem ']'");
      section = std::string(trim(line.substr(1, line.size() - 2)));
      if (!knownSection(section)) return fail("seção desconhecida [" + section + "]");
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return fail("esperado 'chave = valor'");
    const std::string_view name = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (section.empty()) return fail("'" + std::string(name) + "' fora de uma seção");
    const Key* key = nullptr;
    for (const auto& k : kKeys)
      if (k.section == section && k.name == name) key = &k;
    if (!key) return fail("chave desconhecida '" + std::string(name) + "' na seção [" + section + "]");
    if (auto problem = key->set(value, next)) return fail(*problem);
    setsSecret = setsSecret || key->secret;
  }
  config = next;
  return std::nullopt;
}

}  // namespace

std::optional<ConfigError> applyConfigText(const std::string& text, const std::string& fileName, BoardConfig& config) {
  bool setsSecret = false;
  return applyText(text, fileName, config, setsSecret);
}

std::optional<ConfigError> applyConfigFile(const std::filesystem::path& file, BoardConfig& config) {
  auto read = readConfigFile(file);
  if (std::holds_alternative<NoConfigFile>(read)) return std::nullopt;
  if (auto* problem = std::get_if<ConfigFileProblem>(&read)) return ConfigError{std::move(problem->message)};
  const auto& contents = std::get<ConfigFileContents>(read);
  BoardConfig next = config;
  bool setsSecret = false;
  if (auto error = applyText(contents.text, file.string(), next, setsSecret)) return error;
  if (setsSecret && contents.othersMayRead)
    return ConfigError{file.string() +
                       ": tem uma senha SIP ('senha' ou 'senha_entrada'), mas outros usuários podem lê-lo; deixe o " +
                       "arquivo privado (chmod 600 " + file.string() + ")"};
  config = next;
  return std::nullopt;
}

namespace {

std::filesystem::path xdgFolder(const char* variable, const char* fallbackUnderHome) {
  if (const char* v = std::getenv(variable); v && *v == '/') return v;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / fallbackUnderHome;
}

}  // namespace

std::vector<std::filesystem::path> configFiles(const std::filesystem::path& libraryFolder) {
  std::vector<std::filesystem::path> files;
  if (!libraryFolder.empty()) files.push_back(libraryFolder / "kantorix4.conf");
  files.push_back(xdgFolder("XDG_CONFIG_HOME", ".config") / "kantorix4" / "kantorix4.conf");
  return files;
}

std::filesystem::path defaultRecordingFolder() {
  return xdgFolder("XDG_STATE_HOME", ".local/state") / "kantorix4" / "gravacoes";
}

std::filesystem::path defaultTraceFile() {
  return xdgFolder("XDG_STATE_HOME", ".local/state") / "kantorix4" / "placa.log";
}

}  // namespace board::driver

// SPDX-License-Identifier: BSD-3-Clause
#include "driver/BoardConfig.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string_view>
#include <variant>

#include "driver/ConfigFileText.h"
#include "driver/LineKinds.h"

namespace board::driver {

namespace {

using Setter = std::optional<std::string> (*)(std::string_view value, BoardConfig&, const line::LineKindRegistry&);

// The board's own keys; each kind's are in its description.
struct BoardKey {
  std::string_view section;
  std::string_view name;
  Setter set;  // returns the problem, if any
  std::string_view doc;
};

// from_chars accepts no leading blank or plus sign and reports overflow through ec. Comparing end
// with the end of the text refuses leftovers, so "4x" fails although 4 was parsed. The config is
// written only after the range check.
std::optional<std::string> setPorts(std::string_view v, BoardConfig& c, const line::LineKindRegistry&) {
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > kMaxPorts)
    return "'portas' deve ser um número de 1 a " + std::to_string(kMaxPorts) + ", não '" + std::string(v) + "'";
  c.portCount = n;
  return std::nullopt;
}

// Parses as setPorts does. Zero is refused, so a file cannot write the 0 that stands for the
// default; it gets the default by leaving the key out.
std::optional<std::string> setMediaThreads(std::string_view v, BoardConfig& c, const line::LineKindRegistry&) {
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > kMaxMediaThreads)
    return "'nucleos' deve ser um número de 1 a " + std::to_string(kMaxMediaThreads) + ", não '" + std::string(v) + "'";
  c.mediaThreads = n;
  return std::nullopt;
}

// The registry decides which names are valid, so a newly registered kind is accepted, and listed
// in the error, with no change here.
std::optional<std::string> setLine(std::string_view v, BoardConfig& c, const line::LineKindRegistry& registry) {
  const auto& kinds = registry.kinds();
  if (registry.find(v)) {
    c.lineKind = std::string(v);
    return std::nullopt;
  }
  std::string names;
  // The first name is tested before the last, so a single kind gets no joiner; three kinds read
  // 'a', 'b' ou 'c'.
  for (std::size_t i = 0; i < kinds.size(); ++i)
    names += (i == 0 ? "" : i + 1 == kinds.size() ? " ou " : ", ") + ("'" + std::string(kinds[i].name) + "'");
  return "'linha' deve ser " + names + ", não '" + std::string(v) + "'";
}

// An empty value is refused because an empty recordingFolder means the default folder. The path is
// kept as written: '~' is not expanded and nothing checks here that the folder exists.
std::optional<std::string> setFolder(std::string_view v, BoardConfig& c, const line::LineKindRegistry&) {
  if (v.empty()) return "'pasta' está vazia";
  c.recordingFolder = std::filesystem::path(std::string(v));
  return std::nullopt;
}

// The match is exact, so "Sim" is refused. Both spellings of the negative are taken, with and
// without the accent.
std::optional<std::string> setEnabled(std::string_view v, BoardConfig& c, const line::LineKindRegistry&) {
  if (v == "sim")
    c.recordingEnabled = true;
  else if (v == "nao" || v == "não")
    c.recordingEnabled = false;
  else
    return "'ativa' deve ser 'sim' ou 'nao', não '" + std::string(v) + "'";
  return std::nullopt;
}

// A whole number from `low` to `high`, or the problem naming the key.
std::optional<std::string> readWhole(std::string_view key, std::string_view v, int low, int high, int& out) {
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < low || n > high)
    return "'" + std::string(key) + "' deve ser um número de " + std::to_string(low) + " a " + std::to_string(high) +
           ", não '" + std::string(v) + "'";
  out = n;
  return std::nullopt;
}

constexpr int kMaxRecordingWait_s = 600;
constexpr std::size_t kMaxRecordingMemory_bytes = std::size_t{4096} << 20;

std::optional<std::string> setRecordingWait(std::string_view v, BoardConfig& c, const line::LineKindRegistry&) {
  return readWhole("espera_disco", v, 1, kMaxRecordingWait_s, c.recordingWait_s);
}

std::optional<std::string> setRecordingMemory(std::string_view v, BoardConfig& c, const line::LineKindRegistry&) {
  // Said in MiB, kept in bytes.
  int mebibytes = 0;
  auto problem = readWhole("memoria_espera", v, 1, static_cast<int>(kMaxRecordingMemory_bytes >> 20), mebibytes);
  if (!problem) c.recordingMemory_bytes = static_cast<std::size_t>(mebibytes) << 20;
  return problem;
}

const auto kBoardKeys = std::to_array<BoardKey>({
    {"placa", "portas", setPorts, "quantas portas a placa tem, de 1 a 2048 (padrão 4)"},
    {"placa", "linha", setLine, "o tipo de linha atrás das portas (padrão simulada)"},
    {"placa", "nucleos", setMediaThreads,
     "em quantas threads de mídia as portas se dividem, de 1 a 64 (padrão: uma para cada 500 portas)"},
    {"gravacao", "pasta", setFolder, "onde ficam as gravações (padrão ~/.local/state/kantorix4/gravacoes)"},
    {"gravacao", "ativa", setEnabled, "se as chamadas são gravadas: sim ou nao (padrão sim)"},
    {"gravacao", "espera_disco", setRecordingWait,
     "quantos segundos de cada chamada esperam na memória enquanto o disco não grava, de 1 a 600 (padrão 10)"},
    {"gravacao", "memoria_espera", setRecordingMemory,
     "quantos MiB as chamadas juntas podem esperar na memória pelo disco, de 1 a 4096 (padrão 128)"},
});

// setKey asks this before it looks at the line kinds, so a kind whose section had one of these
// names would never receive its keys.
bool boardSection(std::string_view name) {
  return std::any_of(kBoardKeys.begin(), kBoardKeys.end(), [&](const BoardKey& k) { return k.section == name; });
}

bool knownSection(std::string_view name, const line::LineKindRegistry& kinds) {
  return boardSection(name) || kinds.withSection(name);
}

// Sets the key or returns the problem; `secret` tells what secret it set, if one.
std::optional<std::string> setKey(std::string_view section, std::string_view name, std::string_view value,
                                  BoardConfig& config, const line::LineKindRegistry& kinds, std::string_view& secret) {
  const auto unknown = "chave desconhecida '" + std::string(name) + "' na seção [" + std::string(section) + "]";
  if (boardSection(section)) {
    for (const auto& k : kBoardKeys)
      if (k.section == section && k.name == name) return k.set(value, config, kinds);
    return unknown;
  }
  // Never null here: applyText lets a section through only if knownSection found it, and the
  // board's own sections were handled above.
  const auto* kind = kinds.withSection(section);
  for (const auto& k : kind->keys)
    if (k.name == name) {
      if (auto problem = k.read(value, config.lineSettings.of(*kind))) return problem;
      // Only a secret that was read without a problem counts, and the first one found keeps its
      // text when later keys are secret too.
      if (k.secret && secret.empty()) secret = kind->secretKeysText;
      return std::nullopt;
    }
  return unknown;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The carriage return is in the set because getline leaves it at the end of each line of a CRLF
// file.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// As INI readers do: ';' or '#' after a blank starts a comment, so "portas = 4  ; 1..4" is 4.
std::string_view withoutComment(std::string_view line) {
  // Starts at 1 because each step looks at the character before. A mark with no blank before it
  // belongs to the value: "pasta = /a;b" keeps "/a;b".
  for (std::size_t i = 1; i < line.size(); ++i)
    if ((line[i] == ';' || line[i] == '#') && (line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  return line;
}

// Applies the text to `config` only when all of it is right; `secret` names the secrets it set,
// if any.
std::optional<ConfigError> applyText(const std::string& text, const std::string& fileName, BoardConfig& config,
                                     const line::LineKindRegistry& kinds, std::string_view& secret) {
  BoardConfig next = config;
  std::string section;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  // Each key's line in this file: a second one would silently take the first one's place.
  std::map<std::pair<std::string, std::string>, int, std::less<>> given;
  auto fail = [&](const std::string& problem) {
    return ConfigError{fileName + ", linha " + std::to_string(lineNo) + ": " + problem};
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    // Said here, not cut short at the byte, nor mistaken for part of a key.
    if (raw.find('\0') != std::string::npos)
      return fail("tem um byte nulo (NUL); um arquivo de configuração é texto UTF-8");
    if (raw.find(kByteOrderMark) != std::string::npos)
      return fail("tem uma marca de ordem de bytes (BOM, U+FEFF) fora do início do arquivo; dois arquivos juntados?");
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    line = trim(withoutComment(line));
    if (line.front() == '[') {
      if (line.back() != ']') return fail("seção sem ']'");
      section = std::string(trim(line.substr(1, line.size() - 2)));
      if (!knownSection(section, kinds)) return fail("seção desconhecida [" + section + "]");
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return fail("esperado 'chave = valor'");
    const std::string_view name = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (section.empty()) return fail("'" + std::string(name) + "' fora de uma seção");
    if (const auto [at, first] = given.try_emplace({section, std::string(name)}, lineNo); !first)
      return fail("'" + std::string(name) + "' repetida na seção [" + section + "]: já dada na linha " +
                  std::to_string(at->second) + "; deixe uma só");
    if (auto problem = setKey(section, name, value, next, kinds, secret)) return fail(*problem);
  }
  config = next;
  return std::nullopt;
}

}  // namespace

std::optional<ConfigError> applyConfigText(const std::string& text, const std::string& fileName, BoardConfig& config) {
  return applyConfigText(text, fileName, config, lineKinds());
}

std::optional<ConfigError> applyConfigText(const std::string& text, const std::string& fileName, BoardConfig& config,
                                           const line::LineKindRegistry& kinds) {
  // Text passed in directly has no file permissions to check, so the secret's name is dropped.
  std::string_view secret;
  return applyText(text, fileName, config, kinds, secret);
}

std::optional<ConfigError> applyConfigFile(const std::filesystem::path& file, BoardConfig& config) {
  auto read = readConfigFile(file);
  if (std::holds_alternative<NoConfigFile>(read)) return std::nullopt;
  if (auto* problem = std::get_if<ConfigFileProblem>(&read)) return ConfigError{std::move(problem->message)};
  const auto& contents = std::get<ConfigFileContents>(read);
  // A second copy, besides the one in applyText: whether others may read the file matters only
  // once a secret turns up, and a refusal at that point must still leave config unchanged.
  BoardConfig next = config;
  std::string_view secret;
  if (auto error = applyText(contents.text, file.string(), next, lineKinds(), secret)) return error;
  if (!secret.empty() && contents.othersMayRead)
    return ConfigError{file.string() + ": tem " + std::string(secret) +
                       ", mas outros usuários podem lê-lo; deixe o arquivo privado (chmod 600 " + file.string() + ")"};
  config = next;
  return std::nullopt;
}

// Board keys come first, then each kind's in registry order. The entries are views, so the text
// they point to must outlive them.
std::vector<DocumentedKey> configKeys() {
  std::vector<DocumentedKey> keys;
  for (const auto& k : kBoardKeys) keys.push_back({k.section, k.name, k.doc});
  for (const auto& kind : lineKinds().kinds())
    for (const auto& k : kind.keys) keys.push_back({kind.section, k.name, k.doc});
  return keys;
}

namespace {

// A relative or empty variable is ignored in favour of the folder under HOME, and /tmp stands in
// when HOME is unset or empty. With HOME=/home/u and no XDG_STATE_HOME, the state folder is
// /home/u/.local/state.
std::filesystem::path xdgFolder(const char* variable, const char* fallbackUnderHome) {
  if (const char* v = std::getenv(variable); v && *v == '/') return v;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / fallbackUnderHome;
}

}  // namespace

// The order matters to a caller that applies the files in turn, since later settings replace
// earlier ones. An empty library folder adds no entry, leaving just the user's file.
std::vector<std::filesystem::path> configFiles(const std::filesystem::path& libraryFolder) {
  std::vector<std::filesystem::path> files;
  if (!libraryFolder.empty()) files.push_back(libraryFolder / "kantorix4.conf");
  files.push_back(xdgFolder("XDG_CONFIG_HOME", ".config") / "kantorix4" / "kantorix4.conf");
  return files;
}

std::filesystem::path defaultRecordingFolder() {
  return xdgFolder("XDG_STATE_HOME", ".local/state") / "kantorix4" / "gravacoes";
}

// Shares the kantorix4 state folder with the default recordings, so XDG_STATE_HOME moves both.
std::filesystem::path defaultTraceFile() {
  return xdgFolder("XDG_STATE_HOME", ".local/state") / "kantorix4" / "placa.log";
}

}  // namespace board::driver

// SPDX-License-Identifier: BSD-3-Clause
#include "PreviewArguments.h"

#include "driver/Version.h"
#include "text/TextCodec.h"

#include <algorithm>
#include <array>
#include <vector>

namespace ktx_preview {

namespace {

using board::speech::ValueKind;

struct KindName {
  std::string_view name;
  ValueKind kind;
};

constexpr std::array<KindName, 10> kKindNames = {{
    {"dinheiro", ValueKind::Money},
    {"money", ValueKind::Money},
    {"data", ValueKind::Date},
    {"date", ValueKind::Date},
    {"hora", ValueKind::Time},
    {"time", ValueKind::Time},
    {"cardinal", ValueKind::Cardinal},
    {"numero", ValueKind::Number},
    {"number", ValueKind::Number},
    {"número", ValueKind::Number},
}};

constexpr std::size_t kLeastArguments = 2;
constexpr std::size_t kMostArguments = 3;

// Takes "NAME VALUE" out of the arguments; false when the option lacks its value.
bool takeOption(std::vector<std::string_view>& arguments, std::string_view name, std::optional<std::string>& value) {
  const auto found = std::find(arguments.begin(), arguments.end(), name);
  if (found == arguments.end()) return true;
  if (found + 1 == arguments.end()) return false;
  value = std::string(*(found + 1));
  arguments.erase(found, found + 2);
  return true;
}

}  // namespace

std::optional<ValueKind> valueKindNamed(std::string_view name) {
  const auto found =
      std::find_if(kKindNames.begin(), kKindNames.end(), [name](const KindName& entry) { return entry.name == name; });
  if (found == kKindNames.end()) return std::nullopt;
  return found->kind;
}

InfoRequest infoRequested(std::span<const std::string_view> arguments) {
  const auto given = [arguments](std::string_view shortName, std::string_view longName) {
    return std::any_of(arguments.begin(), arguments.end(),
                       [&](std::string_view a) { return a == shortName || a == longName; });
  };
  if (given("-h", "--help")) return InfoRequest::Help;
  if (given("-v", "--version")) return InfoRequest::Version;
  return InfoRequest::None;
}

std::optional<PreviewRequest> parsePreviewArguments(std::span<const std::string_view> given) {
  PreviewRequest request;
  std::vector<std::string_view> arguments(given.begin(), given.end());
  if (!takeOption(arguments, "--wav", request.wavFile) || !takeOption(arguments, "--sinais", request.stockSigFolder))
    return std::nullopt;
  // The folder is read only to write the audio.
  if (request.stockSigFolder && !request.wavFile) return std::nullopt;
  if (arguments.size() < kLeastArguments || arguments.size() > kMostArguments) return std::nullopt;
  const auto kind = valueKindNamed(arguments[0]);
  if (!kind) return std::nullopt;
  request.kind = *kind;
  request.value = board::text::utf8ToUtf16(arguments[1]);
  request.valueMalformedAt = board::text::firstMalformedPosition(arguments[1]);
  if (arguments.size() == kMostArguments) request.dateFormat = board::text::utf8ToUtf16(arguments[2]);
  return request;
}

std::string usageText(std::string_view program) {
  std::string usage = "uso: ";
  usage += program;
  usage +=
      " TIPO VALOR [FORMATO] [--wav SAIDA.wav [--sinais PASTA]]\n"
      "  TIPO: dinheiro|data|hora|cardinal|numero (ou money|date|time|cardinal|number)\n"
      "  FORMATO (só para data): d/m/y (padrão), d/m, m/d ou m/d/y\n"
      "  --wav SAIDA.wav    grava também o áudio que a placa mandaria à linha\n"
      "  --sinais PASTA     a pasta de sinais de fala para o áudio (padrão: a instalada)\n"
      "  -h, --help         mostra este texto\n"
      "  -v, --version      mostra a versão\n"
      "Mostra as palavras faladas e os arquivos de frase. Sai com\n"
      "  0 se o valor é falado (e com --help ou --version),\n"
      "  1 se é rejeitado,\n"
      "  2 em erro de uso,\n"
      "  3 se o áudio (ou a saída padrão) não pôde ser gravado ou falta um\n"
      "    arquivo de frase.\n";
  return usage;
}

std::string versionText() {
  return std::string("ktx-preview ") + board::driver::kProductVersion + "\n" + board::driver::kCopyrightLines;
}

}  // namespace ktx_preview

#include "PreviewArguments.h"

#include "Utf8ToUtf16.h"

#include <algorithm>
#include <array>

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

}  // namespace

std::optional<ValueKind> valueKindNamed(std::string_view name) {
  const auto found = std::find_if(kKindNames.begin(), kKindNames.end(),
                                  [name](const KindName& entry) { return entry.name == name; });
  if (found == kKindNames.end()) return std::nullopt;
  return found->kind;
}

std::optional<PreviewRequest> parsePreviewArguments(std::span<const std::string_view> arguments) {
  if (arguments.size() < kLeastArguments || arguments.size() > kMostArguments) return std::nullopt;
  const auto kind = valueKindNamed(arguments[0]);
  if (!kind) return std::nullopt;
  PreviewRequest request;
  request.kind = *kind;
  request.value = utf16Of(arguments[1]);
  if (arguments.size() == kMostArguments) request.dateFormat = utf16Of(arguments[2]);
  return request;
}

std::string usageText(std::string_view program) {
  std::string usage = "uso: ";
  usage += program;
  usage +=
      " TIPO VALOR [FORMATO]\n"
      "  TIPO: dinheiro|data|hora|cardinal|numero (ou money|date|time|cardinal|number)\n"
      "  FORMATO (só para data): d/m/y (padrão), d/m, m/d ou m/d/y\n"
      "Mostra as palavras faladas e os arquivos de frase; sai com 0 se o valor é aceito,\n"
      "1 se é rejeitado, 2 em erro de uso.\n";
  return usage;
}

}  // namespace ktx_preview

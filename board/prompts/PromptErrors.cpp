// SPDX-License-Identifier: BSD-3-Clause
#include "prompts/PromptErrors.h"

#include <array>

#include "prompts/PromptFile.h"

namespace board::prompts {
namespace {

// Turns a fault, a path and an optional detail into a message for the operator. promptErrorText()
// picks the pattern for the fault from a constant table, and fill() copies it with the
// placeholders replaced.
struct FaultText {
  PromptFault fault;
  std::string_view pattern;  // {path} and {detail} are filled in
};

// Entries are found by their fault and not by position, so their order need not follow the enum.
constexpr std::array kFaultTexts{
    FaultText{PromptFault::Missing, "arquivo de frase ausente: {path}"},
    FaultText{PromptFault::NotARegularFile, "não foi possível ler {path}: {detail}"},
    FaultText{PromptFault::Empty, "o arquivo de som {path} está vazio"},
    FaultText{PromptFault::Unreadable, "não foi possível ler {path}: {detail}"},
    FaultText{PromptFault::RateConversion, "não foi possível converter a taxa de amostragem de {path}: {detail}"},
    FaultText{PromptFault::RateOutOfRange,
              "a taxa de amostragem de {path} ({detail} Hz) está fora do aceito, de 4 a 192 kHz"},
    FaultText{PromptFault::TooLong, "o arquivo de som {path} tem mais de 10 minutos de áudio"},
    FaultText{PromptFault::InvalidStem, "nome de frase inválido: \"{path}\""},
    FaultText{PromptFault::NoFolder, "nenhuma pasta de sinais de fala foi indicada para {path}"},
    FaultText{PromptFault::NotRead, "{path} não chegou a ser lido: a placa parou antes"},
};

// The texts give kHz and minutes: 4000 Hz is "4", 192000 Hz is "192 kHz" and 600 s is "10
// minutos". Changing a limit stops the build until the texts are brought into line.
static_assert(kMinPromptRate_hz == 4000 && kMaxPromptRate_hz == 192000 && kMaxPromptLength_s == 600,
              "the texts above state the limits");

// One pass over the pattern, so that neither value is ever read as a placeholder.
std::string fill(std::string_view pattern, std::string_view path, std::string_view detail) {
  constexpr std::string_view kPath = "{path}";
  constexpr std::string_view kDetail = "{detail}";
  std::string text;
  // Each turn takes a whole placeholder or one byte off the front, so the loop ends, and UTF-8
  // letters survive because their bytes stay in order. "{path}: {detail}" with "a.wav" and "x"
  // gives "a.wav: x".
  while (!pattern.empty()) {
    if (pattern.starts_with(kPath)) {
      text += path;
      pattern.remove_prefix(kPath.size());
    } else if (pattern.starts_with(kDetail)) {
      text += detail;
      pattern.remove_prefix(kDetail.size());
    } else {
      text += pattern.front();
      pattern.remove_prefix(1);
    }
  }
  return text;
}

}  // namespace

std::string promptErrorText(PromptFault fault, const std::filesystem::path& path, std::string_view detail) {
  // Kept when no entry matches, so a fault without a text of its own still names the path.
  std::string_view pattern = "erro desconhecido ao ler {path}";
  for (const auto& entry : kFaultTexts) {
    if (entry.fault == fault) {
      pattern = entry.pattern;
      break;
    }
  }
  return fill(pattern, path.string(), detail);
}

}  // namespace board::prompts

// ktx-preview KIND VALUE [DATEFORMAT] [--wav OUT.wav] [--sinais FOLDER]:
// the words and phrase files the board would play, and optionally the audio itself.
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "PreviewArguments.h"
#include "PreviewRender.h"
#include "PreviewReport.h"
#include "speech/SpeechGrammar.h"

namespace {

constexpr int kExitAccepted = 0;
constexpr int kExitRejected = 1;
constexpr int kExitUsage = 2;

// Takes "--name VALUE" out of the arguments; false when the option lacks its value.
bool takeOption(std::vector<std::string_view>& arguments, std::string_view name, std::optional<std::string>& value) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != name) continue;
    if (i + 1 >= arguments.size()) return false;
    value = std::string(arguments[i + 1]);
    arguments.erase(arguments.begin() + static_cast<long>(i), arguments.begin() + static_cast<long>(i) + 2);
    return true;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::optional<std::string> wav, folder;
  const bool optionsOk = takeOption(arguments, "--wav", wav) && takeOption(arguments, "--sinais", folder);
  const auto request = optionsOk ? ktx_preview::parsePreviewArguments(arguments) : std::nullopt;
  if (!request) {
    std::cerr << ktx_preview::usageText(argc > 0 ? argv[0] : "ktx-preview")
              << "  --wav SAIDA.wav    grava também o áudio que a placa mandaria à linha\n"
              << "  --sinais PASTA     a pasta de sinais de fala (padrão: a instalada)\n";
    return kExitUsage;
  }
  const auto composition = board::speech::compose(request->kind, request->value, request->dateFormat);
  std::cout << ktx_preview::previewReport(composition);
  if (!composition.accepted) return kExitRejected;
  if (wav) {
    const auto why = ktx_preview::renderToWav(request->kind, request->value, request->dateFormat,
                                              folder ? std::filesystem::path(*folder) : ktx_preview::installedStockSigFolder(),
                                              *wav);
    if (!why.empty()) {
      std::cerr << "ktx-preview: " << why << "\n";
      return kExitRejected;
    }
  }
  return kExitAccepted;
}

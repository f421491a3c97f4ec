// ktx-preview KIND VALUE [DATEFORMAT]: the words and phrase files the board would play.
#include "PreviewArguments.h"
#include "PreviewReport.h"
#include "speech/SpeechGrammar.h"

#include <iostream>
#include <string_view>
#include <vector>

namespace {

constexpr int kExitAccepted = 0;
constexpr int kExitRejected = 1;
constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto request = ktx_preview::parsePreviewArguments(arguments);
  if (!request) {
    std::cerr << ktx_preview::usageText(argc > 0 ? argv[0] : "ktx-preview");
    return kExitUsage;
  }
  const auto composition = board::speech::compose(request->kind, request->value, request->dateFormat);
  std::cout << ktx_preview::previewReport(composition);
  return composition.accepted ? kExitAccepted : kExitRejected;
}

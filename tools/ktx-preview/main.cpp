// SPDX-License-Identifier: BSD-3-Clause
// ktx-preview KIND VALUE [DATEFORMAT] [--wav OUT.wav [--sinais FOLDER]]:
// the words and phrase files the board would play, and optionally the audio itself.
#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "PreviewArguments.h"
#include "PreviewRender.h"
#include "PreviewReport.h"
#include "StandardOutput.h"

namespace {

int runTool(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  switch (ktx_preview::infoRequested(arguments)) {
    case ktx_preview::InfoRequest::Help:
      std::cout << ktx_preview::usageText("ktx-preview");
      return ktx_preview::kExitSpoken;
    case ktx_preview::InfoRequest::Version:
      std::cout << ktx_preview::versionText();
      return ktx_preview::kExitSpoken;
    case ktx_preview::InfoRequest::None:
      break;
  }
  const auto request = ktx_preview::parsePreviewArguments(arguments);
  if (!request) {
    std::cerr << ktx_preview::usageText(argc > 0 ? argv[0] : "ktx-preview");
    return ktx_preview::kExitUsage;
  }
  const auto composition = ktx_preview::previewComposition(*request);
  std::cout << ktx_preview::previewReport(composition);
  if (!composition.accepted) return ktx_preview::kExitRefused;
  if (request->wavFile) {
    const auto folder = request->stockSigFolder ? std::filesystem::path(*request->stockSigFolder)
                                                : ktx_preview::installedStockSigFolder();
    const auto why =
        ktx_preview::renderToWav(request->kind, request->value, request->dateFormat, folder, *request->wavFile);
    if (!why.empty()) {
      std::cerr << "ktx-preview: " << why << "\n";
      return ktx_preview::kExitAudioFailed;
    }
  }
  return ktx_preview::kExitSpoken;
}

}  // namespace

// Output that did not reach standard output counts as audio not written: 1 says the value was refused.
int main(int argc, char** argv) {
  const int code = runTool(argc, argv);
  return ktx_output::standardOutputWritten("ktx-preview") ? code : ktx_preview::kExitAudioFailed;
}

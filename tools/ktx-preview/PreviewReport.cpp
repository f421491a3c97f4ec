// SPDX-License-Identifier: BSD-3-Clause
#include "PreviewReport.h"

#include "speech/SpeechGrammar.h"

namespace ktx_preview {

namespace {

constexpr std::string_view kPauseShown = "(pausa)";
constexpr std::string_view kPhraseFileSuffix = ".wav";
constexpr std::string_view kRejectedPrefix = "rejeitado: ";
constexpr std::string_view kMalformedText = "texto com bytes inválidos na posição ";

}  // namespace

board::speech::Composition previewComposition(const PreviewRequest& request) {
  if (request.valueMalformedAt)
    return board::speech::rejectedBecause(std::string(kMalformedText) + std::to_string(*request.valueMalformedAt));
  return board::speech::compose(request.kind, request.value, request.dateFormat);
}

std::string phraseFilesOf(const board::speech::Composition& composition) {
  std::string files;
  for (const std::string_view phrase : composition.phrases) {
    if (!files.empty()) files += ' ';
    if (phrase == board::speech::kShortPause) {
      files += kPauseShown;
    } else {
      files += phrase;
      files += kPhraseFileSuffix;
    }
  }
  return files;
}

std::string previewReport(const board::speech::Composition& composition) {
  if (!composition.accepted) return std::string(kRejectedPrefix) + composition.reason + '\n';
  return board::speech::wordsOf(composition) + '\n' + phraseFilesOf(composition) + '\n';
}

}  // namespace ktx_preview

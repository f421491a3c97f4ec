// What ktx-preview prints for one composition.
#pragma once

#include "speech/Composition.h"

#include <string>

namespace ktx_preview {

// The phrase files in playing order, blank-separated: "treze.wav horas.wav (pausa) cinco.wav ...".
std::string phraseFilesOf(const board::speech::Composition& composition);

// Two lines (words, then files) when accepted; "rejeitado: <reason>" otherwise. Ends with a newline.
std::string previewReport(const board::speech::Composition& composition);

}  // namespace ktx_preview

// SPDX-License-Identifier: BSD-3-Clause
// What ktx-preview prints for one composition.
#pragma once

#include "PreviewArguments.h"
#include "speech/Composition.h"

#include <string>

namespace ktx_preview {

// What the grammar makes of the request's value; a value whose bytes are no UTF-8 is refused
// as such, before the grammar sees its replacement characters.
board::speech::Composition previewComposition(const PreviewRequest& request);

// The phrase files in playing order, blank-separated: "treze.wav horas.wav (pausa) cinco.wav ...".
std::string phraseFilesOf(const board::speech::Composition& composition);

// Two lines (words, then files) when accepted; "rejeitado: <reason>" otherwise. Ends with a newline.
std::string previewReport(const board::speech::Composition& composition);

}  // namespace ktx_preview

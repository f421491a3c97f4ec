// SPDX-License-Identifier: BSD-3-Clause
// Renders what the board would say into a WAV file, from a stock-signal folder, as a line would carry it.
#pragma once

#include <filesystem>
#include <string>

#include "speech/Composition.h"

namespace ktx_preview {

// Empty on success, else why not (Portuguese).
std::string renderToWav(board::speech::ValueKind kind, const std::u16string& value, const std::u16string& dateFormat,
                        const std::filesystem::path& stockSigFolder, const std::filesystem::path& wavFile);

// <the program's folder>/../share/kantorix4/StockSigs
std::filesystem::path installedStockSigFolder();

}  // namespace ktx_preview

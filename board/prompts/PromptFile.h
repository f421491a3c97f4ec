// Reads one sound file, in any format libsndfile reads (WAV PCM/A-law/mu-law/float, AU, AIFF, FLAC, ...),
// and converts it once to the board's 8 kHz 16-bit mono PCM.
#pragma once

#include <filesystem>

#include "prompts/PcmOrError.h"

namespace board::prompts {

// Never throws: a missing, empty, truncated or garbled file comes back as an error naming the file.
PcmOrError loadPrompt(const std::filesystem::path& path);

}  // namespace board::prompts

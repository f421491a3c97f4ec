// SPDX-License-Identifier: BSD-3-Clause
// Reads one sound file, in any format libsndfile reads (WAV PCM/A-law/mu-law/float, AU, AIFF, FLAC, ...),
// and converts it once to the board's 8 kHz 16-bit mono PCM. A file's rate and length are bounded, so
// that no file (a header that declares 32 Hz, an hour of 96 kHz audio) can cost more than a long prompt.
#pragma once

#include <cstddef>
#include <filesystem>

#include "prompts/PcmOrError.h"

namespace board::prompts {

inline constexpr int kMinPromptRate_hz = 4000;
inline constexpr int kMaxPromptRate_hz = 192000;
inline constexpr int kMaxPromptLength_s = 10 * 60;
// Ten minutes of 192 kHz stereo in 32-bit samples is 0.9 GB; no file the limits above allow is larger.
inline constexpr std::size_t kMaxSoundFile_bytes = std::size_t{1} << 30;

// Never throws: a missing, empty, truncated, garbled, too long or oddly sampled file comes back
// as an error naming the file.
PcmOrError loadPrompt(const std::filesystem::path& path);

}  // namespace board::prompts

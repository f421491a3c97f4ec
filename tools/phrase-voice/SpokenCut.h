// SPDX-License-Identifier: BSD-3-Clause
// Says a carrier with espeak-ng and keeps only the phrase between its two marks, at the voice's
// own rate. espeak-ng's library is used rather than its program because only the library tells
// where a mark fell in the audio.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CarrierText.h"

namespace phrase_voice {

struct VoiceSettings {
  std::string voice;
  int rate_wpm = 0;
  int pitch = 0;  // espeak-ng's 0-99
};

struct SpokenCut {
  std::vector<std::int16_t> samples;
  int sampleRate_hz = 0;
};

// nullopt, with the reason in `error`, when espeak-ng cannot start, lacks the voice or places no marks.
std::optional<SpokenCut> speakPhrase(const VoiceSettings& settings, const CarrierText& carrier, std::string& error);

}  // namespace phrase_voice

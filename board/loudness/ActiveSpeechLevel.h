// SPDX-License-Identifier: BSD-3-Clause
// Active speech level as ITU-T P.56 method B measures it: the level of the speech itself, pauses
// left out, so that phrases of any length and silence compare as a listener hears them. The
// stock-signal build normalises every phrase by it, and the tests hold utterances to it.
// Pure computation; any thread.
#pragma once

#include <cstdint>
#include <span>

namespace board::loudness {

// G.711's scale, as spandsp's: a full-scale sine in 16-bit linear is +3.14 dBm0.
inline constexpr double kFullScaleSine_dbm0 = 3.14;
// Below the quietest threshold P.56 looks at (2^-15 of full scale): no speech at all.
inline constexpr double kSilence_dbm0 = -100.0;

struct SpeechLevel {
  double active_dbm0 = kSilence_dbm0;  // active speech level; kSilence_dbm0 when nothing was active
  double activity = 0.0;               // the active part of the signal, 0..1
  double peak_dbfs = -100.0;           // largest sample against 16-bit full scale
  bool hasSpeech() const { return activity > 0.0; }
};

SpeechLevel measureActiveSpeechLevel(std::span<const std::int16_t> samples, int sampleRate_hz);

// The level a constant sine of that peak amplitude has (what a P.56 meter reads for it).
double sineLevel_dbm0(double peakAmplitude);

}  // namespace board::loudness

// SPDX-License-Identifier: BSD-3-Clause
// Noise through a resonator that wanders like a first formant, gated on and off at a syllable
// rate: enough like speech to keep every filter of the key detector busy without being a tone.
#pragma once

#include <cstddef>
#include <vector>

#include "audio/AudioFormat.h"

namespace bench {

// Unscaled, at 8 kHz; the same signal for the same seed.
std::vector<double> speechLikeNoise(std::size_t samples, unsigned seed = 7);

// The RMS a signal at `level_dbm0` has on the board's scale (0 dBm0: a sine 3.14 dB below full scale).
double rmsForLevel(double level_dbm0);

// The same noise as a talker's samples, at `level_dbm0`.
board::Pcm speechLikeTalk(std::size_t samples, double level_dbm0);

}  // namespace bench

// SPDX-License-Identifier: BSD-3-Clause
// Noise through a resonator that wanders like a first formant, gated on and off at a syllable
// rate: enough like speech to keep every filter of the key detector busy without being a tone.
#pragma once

#include <cstddef>
#include <vector>

namespace bench {

// Unscaled, at 8 kHz; the same signal for the same seed.
std::vector<double> speechLikeNoise(std::size_t samples, unsigned seed = 7);

}  // namespace bench

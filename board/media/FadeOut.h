// SPDX-License-Identifier: BSD-3-Clause
// The ramp put on a play cut mid-clip: a jump from speech to silence is a step, heard as a
// click on the line, so the last few milliseconds fall linearly to zero instead.
#pragma once

#include <cstddef>
#include <span>

#include "audio/AudioFormat.h"

namespace board::media {

inline constexpr std::size_t kCutRamp_samples = samplesForMs(5);

// Scales sample i of n by (n - i) / (n + 1): just under full level first, just above zero last.
void fadeOut(std::span<Sample> samples);

}  // namespace board::media

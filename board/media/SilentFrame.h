// SPDX-License-Identifier: BSD-3-Clause
// A frame of silence every port may send from, so that a port with nothing to say writes nothing.
#pragma once

#include <array>

#include "audio/AudioFormat.h"

namespace board::media {

inline constexpr std::array<Sample, kFrame_samples> kSilentFrame{};

}  // namespace board::media

// SPDX-License-Identifier: BSD-3-Clause
// The DTMF tones of a run of keys, as the far-end telephone keys them.
#pragma once

#include <string_view>

#include "audio/AudioFormat.h"

namespace ktx_farend_tool {

// Whole 20 ms frames, tones and the pauses between them; empty when a key is not DTMF.
board::Pcm keyTones(std::string_view keys);

}  // namespace ktx_farend_tool

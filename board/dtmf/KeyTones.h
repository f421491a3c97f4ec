// SPDX-License-Identifier: BSD-3-Clause
// The DTMF tones of a run of keys, as a telephone keys them: what the far-end tool sends, and
// what the tests press.
#pragma once

#include <string_view>

#include "audio/AudioFormat.h"

namespace board::dtmf {

// Whole 20 ms frames, tones and the pauses between them; empty when a key is not DTMF.
Pcm keyTones(std::string_view keys);

}  // namespace board::dtmf

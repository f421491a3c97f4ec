// SPDX-License-Identifier: BSD-3-Clause
// Picks the operator's sound output once at start-up.
#pragma once

#include <memory>
#include <string>

#include "audioio/SoundOutput.h"

namespace board::audioio {

// The default sound device through PortAudio, or a NullSoundOutput when there is none or it fails to
// start. Prints nothing; `whyNoSound`, when given, gets the reason for falling back (empty otherwise).
std::unique_ptr<SoundOutput> makeDefaultSoundOutput(std::string* whyNoSound = nullptr);

}  // namespace board::audioio

// SPDX-License-Identifier: BSD-3-Clause
#include "audioio/SoundOutputFactory.h"

#include "audioio/NullSoundOutput.h"
#include "audioio/PortAudioSoundOutput.h"

#include <utility>

namespace board::audioio {

// Tries PortAudio first and falls back when open returns null, so the caller gets an output either
// way; success clears whyNoSound, leaving no stale reason.
std::unique_ptr<SoundOutput> makeDefaultSoundOutput(std::string* whyNoSound) {
  std::string reason;
  if (auto device = PortAudioSoundOutput::open(reason)) {
    if (whyNoSound) whyNoSound->clear();
    return device;
  }
  if (whyNoSound) *whyNoSound = std::move(reason);
  return std::make_unique<NullSoundOutput>();
}

}  // namespace board::audioio

// SPDX-License-Identifier: BSD-3-Clause
#include "line/SoundOutputFactory.h"

#include "line/NullSoundOutput.h"
#include "line/PortAudioSoundOutput.h"

#include <utility>

namespace board::line {

// Falls back to a NullSoundOutput when no device opens, so the result is not null. whyNoSound may
// be null; it is cleared on success.
std::unique_ptr<SoundOutput> makeDefaultSoundOutput(std::string* whyNoSound) {
  std::string reason;
  if (auto device = PortAudioSoundOutput::open(reason)) {
    if (whyNoSound) whyNoSound->clear();
    return device;
  }
  if (whyNoSound) *whyNoSound = std::move(reason);
  return std::make_unique<NullSoundOutput>();
}

}  // namespace board::line

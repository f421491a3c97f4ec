// SPDX-License-Identifier: BSD-3-Clause
// Where the audio of the port being listened to goes: the operator's speakers, or nowhere.
#pragma once

#include <span>
#include <string>

#include "audio/AudioFormat.h"

namespace board::audioio {

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;

  // Called on the media thread every 20 ms with 8 kHz mono audio; never blocks: what cannot be
  // queued is dropped.
  virtual void write(std::span<const Sample> samples) = 0;

  // For the operator, in Portuguese: which device plays, or that none does.
  virtual std::string description() const = 0;
};

}  // namespace board::audioio
